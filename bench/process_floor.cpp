// The process floor of the KAT programs: an empty program linked with the same
// shared libraries as morvaverify, so that hyperfine can set a whole run against
// what starting such a process costs (bench/kat_pipeline.sh).
int main() { return 0; }
