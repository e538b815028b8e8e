// The precompiled headers' own targets need a source; the headers are all they make.
