// What the client core asks of a connection: each transport implements
// ServerCodec, and its connect function dials one.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "chainapi/rpc/context.h"
#include "chainapi/rpc/message.h"
#include "errors/error.h"

namespace zelo::rpc {

// A connection's peer as the handler sees it.
struct PeerInfo {
  std::string Transport;   // "http", "ws", "ipc"
  std::string RemoteAddr;
  struct {
    std::string Version, UserAgent, Origin, Host;
  } HTTP;
};

// Takes the next piece of a JSON text being written.
using jsonPieceSink = std::function<Error(std::string_view piece)>;

// The writing half of a connection.
class jsonWriter {
 public:
  virtual ~jsonWriter() = default;
  // Writes one JSON value (a message or a batch, already encoded).
  virtual Error writeJSON(const Context& ctx, std::string_view json, bool isErrorResponse) = 0;
  // Writes one JSON value that produce hands over in pieces, in order, through the
  // sink it is given, so that a long answer need not be held whole; a sink error
  // ends produce, whose error is the write's. produce fails only through its sink.
  // By default the pieces are joined and written with writeJSON.
  virtual Error writeJSONPieces(const Context& ctx, const std::function<Error(const jsonPieceSink&)>& produce,
                                bool isErrorResponse) {
    std::string text;
    if (Error err = produce([&text](std::string_view piece) {
          text.append(piece);
          return Error();
        })) {
      return err;
    }
    return writeJSON(ctx, text, isErrorResponse);
  }
  // A context that ends when the connection is closed.
  virtual Context closed() const = 0;
  virtual std::string remoteAddr() const = 0;
};

// One connection.
class ServerCodec : public jsonWriter {
 public:
  // The next message or batch; *batch tells which.
  virtual Result<messageBatch> readBatch(bool* batch) = 0;
  virtual void close() = 0;
  virtual PeerInfo peerInfo() const = 0;
};

// Dials the endpoint (again); HTTP's never fails and performs no input or output.
using connectFunc = std::function<Result<std::shared_ptr<ServerCodec>>(const Context&)>;

// Header name -> values, names in canonical form ("Content-Type").
using Header = std::map<std::string, std::vector<std::string>>;

// s with its ASCII letters in lower case.
std::string lowerASCII(std::string_view s);

// The canonical form of a header name: the first letter and every letter after a
// hyphen upper case, the rest lower case; a name holding a space or another byte
// that is not allowed in a header name is returned unchanged.
std::string CanonicalHeaderKey(std::string_view name);

// May change a request's headers, or refuse the request with an error.
using HTTPAuth = std::function<Error(Header&)>;

// What the dial options set.
struct clientConfig {
  Header httpHeaders;
  HTTPAuth httpAuth;
};

using ClientOption = std::function<void(clientConfig&)>;

// Adds a header sent with every HTTP request (replacing the defaults' values).
ClientOption WithHeader(std::string_view name, std::string value);
// Sets the hook that sees each HTTP request's headers before it is sent.
ClientOption WithHTTPAuth(HTTPAuth auth);

}  // namespace zelo::rpc
