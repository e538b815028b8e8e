// The streaming transports' common codec: a sequence of JSON texts in both
// directions over one byte stream (a Unix-domain socket, the standard streams, or a
// websocket's messages), plus the Unix-socket and standard-stream connect functions.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "chainapi/rpc/codec.h"
#include "chainapi/rpc/context.h"
#include "chainapi/rpc/json.h"
#include "errors/error.h"

namespace zelo::rpc {

// Writes with neither a context deadline nor a shorter limit end after this long.
inline constexpr std::chrono::seconds defaultWriteTimeout{10};
// A JSON value read from a stream may be at most this long (the websocket read
// limit); a longer one is a read error.
inline constexpr std::size_t maxStreamValueSize = 32 * 1024 * 1024;

// A value read from a stream was longer than maxStreamValueSize.
inline const Error ErrValueTooLarge = errors::New("rpc: JSON value exceeds the 32 MiB read limit");
// A stream operation that ran past its deadline.
inline const Error ErrTimeout = errors::New("i/o timeout");
// A stream used after it was closed.
inline const Error ErrClosed = errors::New("use of closed network connection");

// What a stream offers to the codec.
class Conn {
 public:
  virtual ~Conn() = default;
  // Reads at least one byte; errors::ErrEOF at the end of the stream.
  virtual Result<std::size_t> Read(char* buf, std::size_t n) = 0;
  // Writes all n bytes, or fails.
  virtual Error Write(const char* buf, std::size_t n) = 0;
  // Makes every pending and later Read and Write fail. Acts once.
  virtual Error Close() = 0;
  virtual Error SetWriteDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) = 0;
  // The remote address text; none when the stream has no text form of it.
  virtual std::optional<std::string> RemoteAddr() const { return std::nullopt; }
};

// Reads one complete JSON value after another from a stream, as raw text. Values
// follow each other with optional white space between them; a number or literal
// ends at the first byte that cannot continue it and the next value starts there,
// so "1a" gives 1 and then the syntax error at 'a'. Each byte is scanned once, as
// it arrives, and a malformed value fails at its first wrong byte. A value longer
// than maxStreamValueSize fails with ErrValueTooLarge; a syntax error is the JSON
// reader's; once an error has occurred it is returned from then on.
class jsonStreamDecoder {
 public:
  explicit jsonStreamDecoder(Conn* conn) : conn_(conn) {}
  Result<std::string> Next();

 private:
  static constexpr std::size_t kReadChunk = 64 * 1024;
  Conn* conn_;
  std::unique_ptr<char[]> chunk_;  // where each read lands
  std::string buf_;                // bytes read; those before start_ are handed out
  std::size_t start_ = 0;          // the pending value's first byte, once it has one
  std::optional<valueScanner> scan_;  // the pending value's scanner
  std::size_t scanned_ = 0;        // bytes from start_ on that scan_ has taken
  Error err_;
};

// Encodes one JSON value (given as compact text) onto the stream.
using encodeFunc = std::function<Error(std::string_view json, bool isErrorResponse)>;
// Reads the next raw JSON value.
using decodeFunc = std::function<Result<std::string>()>;

// The ServerCodec of every stream.
class jsonCodec : public ServerCodec {
 public:
  // writesLines: encode writes the text and a newline on conn, so a value may be
  // written in pieces straight onto it.
  jsonCodec(std::shared_ptr<Conn> conn, encodeFunc encode, decodeFunc decode, bool writesLines = false);
  ~jsonCodec() override;

  // A batch is kept as its text (messageBatch).
  Result<messageBatch> readBatch(bool* batch) override;
  // Takes the write lock, sets the stream's write deadline to ctx's or now + 10 s,
  // and encodes. Waiting for the lock ends with ctx's error when ctx ends first,
  // and with ErrClosed when the codec is closed; nothing is written then.
  Error writeJSON(const Context& ctx, std::string_view json, bool isErrorResponse) override;
  // The same, writing each piece as it comes when the codec writes lines.
  Error writeJSONPieces(const Context& ctx, const std::function<Error(const jsonPieceSink&)>& produce,
                        bool isErrorResponse) override;
  Context closed() const override { return closeCtx_; }
  std::string remoteAddr() const override { return remote_; }
  void close() override;
  PeerInfo peerInfo() const override;

 protected:
  ContextLock encMu_;  // serialises writers; shut at close
  std::shared_ptr<Conn> conn_;

 private:
  // Takes the write lock as writeJSON describes, and sets the write deadline.
  Error lockForWrite(std::unique_lock<ContextLock>& lock, const Context& ctx);

  std::string remote_;
  std::once_flag closer_;
  Context closeCtx_;
  Context::CancelFunc closeCancel_;
  encodeFunc encode_;
  decodeFunc decode_;
  bool writesLines_;
};

// A codec over any stream: each value is written as its JSON text and a newline.
std::shared_ptr<ServerCodec> NewCodec(std::shared_ptr<Conn> conn);

// A stream over file descriptors. Writes never raise SIGPIPE. Reads and writes
// block until done, the write deadline passes or Close is called; Close shuts a
// socket down (ownFds) and wakes both sides; the descriptors are closed when the
// object goes away, when owned.
std::shared_ptr<Conn> newFdConn(int readFd, int writeFd, bool ownFds, std::optional<std::string> remote,
                                bool deadlines = true);

// Dials a Unix-domain stream socket at path; the error is the platform's dial error.
// While the listener's queue is full the dial waits, until ctx ends: "dial unix
// <path>: " and ctx's error.
Result<std::shared_ptr<ServerCodec>> newIPCConnection(const Context& ctx, const std::string& path);

// The standard streams over the given descriptors (0 and 1 for the process's own):
// Close leaves them open but makes the codec's reads and writes fail; the remote
// address is "/dev/stdin" and write deadlines are refused ("deadline not supported").
Result<std::shared_ptr<ServerCodec>> newStdioConnection(int in = 0, int out = 1);

}  // namespace zelo::rpc
