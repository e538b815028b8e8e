/*
 * Checks the message layer and its neighbours by comparing exact texts: reading and writing
 * messages, batches, the JSON scanner and string forms, generic values, block numbers, ids,
 * contexts and HTTP texts. Most message tests go through Read, which parses a literal and hands
 * back a record to inspect or write again. Tables of cases name the failing input in their output.
 * The tests share no state, but the context test runs on the real clock and a second thread, so it
 * takes some milliseconds.
 */
#include "chainapi/rpc/message.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

#include "chainapi/rpc/context.h"
#include "chainapi/rpc/http.h"
#include "chainapi/rpc/types.h"

namespace zelo::rpc {
namespace {

using namespace std::chrono_literals;

// A failed read is recorded as a test failure and gives an empty message, so the calling test runs
// on. The streamed text is evaluated only when the check fails, which is why m.error() may stand
// there.
jsonrpcMessage Read(std::string_view text) {
  auto m = readMessage(text);
  EXPECT_TRUE(m) << text << ": " << m.error().Message();
  return m ? *m : jsonrpcMessage{};
}

TEST(Message, Predicates) {
  // The flags stand in the order response, call, notification. A row with three times false is a
  // message that none of the predicates accepts.
  struct Case {
    const char* json;
    bool response, call, notification;
  };
  // The rows differ from a good message in one point each or sit on a border: an id that is an
  // array or object is invalid while a null id is valid, a response may not carry params, and a
  // null result still counts as a result. The version is compared as text, so 2.00 is refused.
  for (const auto& tc : std::vector<Case>{
           {R"({"jsonrpc":"2.0","id":[1],"result":1})", false, false, false},
           {R"({"jsonrpc":"2.0","id":null,"result":1})", true, false, false},
           {R"({"jsonrpc":"2.0","id":"x","error":{"code":1}})", true, false, false},
           {R"({"jsonrpc":"2.0","id":1})", false, false, false},
           {R"({"jsonrpc":"2.0","id":1,"result":1,"params":[]})", false, false, false},
           {R"({"jsonrpc":"2.0","method":"eth_subscription","params":{}})", false, false, true},
           {R"({"jsonrpc":"2.0","id":{"a":1},"method":"m"})", false, false, false},
           {R"({"jsonrpc":"2.0","id":7,"method":"m"})", false, true, false},
           {R"({"jsonrpc":"2.00","id":7,"method":"m"})", false, false, false},
           {R"({"id":7,"method":"m"})", false, false, false},
           {R"({"jsonrpc":"2.0","id":1,"result":null})", true, false, false},
       }) {
    jsonrpcMessage m = Read(tc.json);
    EXPECT_EQ(m.isResponse(), tc.response) << tc.json;
    EXPECT_EQ(m.isCall(), tc.call) << tc.json;
    EXPECT_EQ(m.isNotification(), tc.notification) << tc.json;
  }
  jsonrpcMessage m;
  m.Method = "eth_subscribe";
  EXPECT_TRUE(m.isSubscribe());
  EXPECT_EQ(m.Namespace(), "eth");
  m.Method = "shh_unsubscribe";
  EXPECT_TRUE(m.isUnsubscribe());
  // The character before "subscribe" is an 'n' here, not '_', so the two suffixes cannot both
  // match.
  EXPECT_FALSE(m.isSubscribe());
  m.Method = "plain";
  // Without an underscore find gives npos, and substr then takes the whole name.
  EXPECT_EQ(m.Namespace(), "plain");
}

TEST(Message, RawMembersKeptAndWritten) {
  // One text for several rules: white space around members, an unknown member, a name written with
  // an escape (it decodes to error), and text after the value, which is not read.
  jsonrpcMessage m = Read(R"( {"id" : "a\u0062", "jsonrpc":"2.0", "result" : { "x" : [1, 2.50] }, "extra":{"y":1},
                               "\u0065rror":null, "params":null} trailing)");
  // The id keeps its escape as received. Decoding it would send back an id that differs from the
  // peer's text.
  EXPECT_EQ(m.ID, R"("a\u0062")");
  EXPECT_EQ(m.Result, R"({ "x" : [1, 2.50] })");
  EXPECT_EQ(m.Params, "null");
  EXPECT_FALSE(m.Error);
  // Members come out in the fixed field order, not the order read. Compacting drops white space
  // but leaves 2.50 as it was written; the null error and the unknown member are gone, while the
  // null params stay.
  EXPECT_EQ(m.String(), R"({"jsonrpc":"2.0","id":"a\u0062","params":null,"result":{"x":[1,2.50]}})");

  // Names match without regard to case; of duplicates the last one counts.
  m = Read(R"({"JSONRPC":"2.0","Id":3,"Result":"0x1","ERROR":{"Code":4,"MESSAGE":"m"}})");
  EXPECT_EQ(m.Version, "2.0");
  EXPECT_EQ(m.ID, "3");
  EXPECT_EQ(m.Result, R"("0x1")");
  ASSERT_TRUE(m.Error);
  EXPECT_EQ(m.Error->Text(), "m");
  EXPECT_EQ(m.Error->Code, 4);
  m = Read(R"({"result":1,"result":2,"error":{"code":1,"message":"a"},"error":{"message":"b"}})");
  EXPECT_EQ(m.Result, "2");
  ASSERT_TRUE(m.Error);
  // The second error object has no code, so the 1 of the first one remains: error objects merge,
  // whereas the result is replaced.
  EXPECT_EQ(m.Error->Code, 1);
  EXPECT_EQ(m.Error->Message, "b");
}

TEST(Message, ErrorAnswers) {
  // This error has no code of its own, so the default -32000 is used.
  EXPECT_EQ(errorMessage(errUnsubscribed).String(),
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32000,"message":"unsubscribed"}})");
  EXPECT_EQ(errorMessage(methodNotFoundError("eth_foo")).String(),
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":"the method eth_foo does not exist/is not available"}})");
  EXPECT_EQ(errorMessage(subscriptionNotFoundError("eth", "newHeads")).String(),
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32601,"message":"no \"newHeads\" subscription in eth namespace"}})");
  // A wrapped coded error is an error without a code.
  EXPECT_EQ(errorMessage(errors::Context("call", invalidParamsError("non-array args"))).Error->Code, -32000);

  jsonrpcMessage req = Read(R"({"jsonrpc":"2.0","id":5,"method":"eth_foo"})");
  // The data shows how generic values are written: keys sorted, so a comes before b, the '<'
  // escaped, and 1e21 given a signed exponent.
  jsonError data_error(-32000, "reverted", nlohmann::json::parse(R"({"b":[1.5,1e21,1e-7],"a":"<"})"));
  EXPECT_EQ(errorResponse(req, data_error.AsError()).String(),
            R"({"jsonrpc":"2.0","id":5,"error":{"code":-32000,"message":"reverted","data":{"a":"\u003c","b":[1.5,1e+21,1e-7]}}})");
  EXPECT_EQ(responseOf(req, std::string("ok")).String(), R"({"jsonrpc":"2.0","id":5,"result":"ok"})");
  // Infinity has no JSON form, so AppendJSON fails and responseOf answers with an error that still
  // carries id 5.
  EXPECT_EQ(responseOf(req, nlohmann::json(std::numeric_limits<double>::infinity())).String(),
            R"({"jsonrpc":"2.0","id":5,"error":{"code":-32603,"message":"json: unsupported value: inf"}})");

  // An empty message falls back to a text made from the code.
  EXPECT_EQ(jsonError(-32601, "").AsError().Message(), "json-rpc error -32601");
  EXPECT_EQ(ErrorCode(jsonError(-32601, "").AsError()), -32601);

  EXPECT_TRUE(IsNotificationsUnsupported(notificationsUnsupportedError()));
  // The check has to accept more than the library's own error: code -32001 with another text, and
  // a method-not-found error, count as well.
  EXPECT_TRUE(IsNotificationsUnsupported(jsonError(-32001, "legacy").AsError()));
  EXPECT_TRUE(IsNotificationsUnsupported(methodNotFoundError("x")));
  EXPECT_FALSE(IsNotificationsUnsupported(invalidParamsError("x")));
  EXPECT_FALSE(IsNotificationsUnsupported(errors::New("plain")));
  EXPECT_EQ(KindOfError(parseError("bad")), ErrorKind::parse);
  EXPECT_EQ(ErrorCode(internalServerError(errcodeTimeout, "request timed out")), -32002);
  EXPECT_FALSE(KindOfError(errDead));
}

TEST(Message, Batches) {
  bool batch = false;
  auto msgs = parseMessage(R"( [{"jsonrpc":"2.0","id":1,"result":1}, null, {"id":"x","method":7}] )", &batch);
  EXPECT_TRUE(batch);
  ASSERT_EQ(msgs.size(), 3u);
  EXPECT_EQ(msgs[0].Result, "1");
  // A null element still takes its place in the list as an empty message, so positions match those
  // in the array.
  EXPECT_EQ(msgs[1].String(), "{}");
  EXPECT_EQ(msgs[2].ID, R"("x")");  // kept as far as it decoded
  msgs = parseMessage("null", &batch);
  EXPECT_FALSE(batch);
  // Anything that is not an array gives exactly one message, even a null.
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0].String(), "{}");
}

TEST(JSON, ScannerErrors) {
  struct Case {
    std::string_view text;
    const char* error;
  };
  // Input that ends before any value starts gives EOF, while input that ends inside a value gives
  // unexpected EOF. The other rows name the first character that cannot follow and the place where
  // it stood.
  for (const auto& tc : std::vector<Case>{
           {"", "EOF"},
           {" \t\r\n", "EOF"},
           {"{", "unexpected EOF"},
           {R"({"a":1,)", "unexpected EOF"},
           {"x", "invalid character 'x' looking for beginning of value"},
           {R"({"a" 1})", "invalid character '1' after object key"},
           {R"({"a":1 "b":2})", "invalid character '\"' after object key:value pair"},
           {"[1 2]", "invalid character '2' after array element"},
           {"{1:2}", "invalid character '1' looking for beginning of object key string"},
           {"[1,]", "invalid character ']' looking for beginning of value"},
           {"\"a\x01\"", "invalid character '\\x01' in string literal"},
           {R"("\x")", "invalid character 'x' in string escape code"},
           {R"("\u12g4")", "invalid character 'g' in \\u hexadecimal character escape"},
           {"tru", "unexpected EOF"},
           {"trux", "invalid character 'x' in literal true (expecting 'e')"},
           {"-", "unexpected EOF"},
           {"-a", "invalid character 'a' in numeric literal"},
           {"1.e5", "invalid character 'e' after decimal point in numeric literal"},
           {"1e+", "unexpected EOF"},
       }) {
    auto r = ScanValue(tc.text);
    ASSERT_FALSE(r) << tc.text;
    EXPECT_EQ(r.error().Message(), tc.error) << tc.text;
  }
  EXPECT_TRUE(errors::Is(ScanValue("x").error(), ErrJSONSyntax));
  EXPECT_EQ(ScanValue("").error(), errors::ErrEOF);
  // Exactly maxJSONDepth open brackets are accepted.
  std::string deep(maxJSONDepth, '[');
  EXPECT_TRUE(ScanValue(deep + std::string(maxJSONDepth, ']')));
  // One bracket more fails. This text is never closed, so the depth error has to come before the
  // end of the input is noticed.
  EXPECT_EQ(ScanValue("[" + deep).error().Message(), "exceeded max depth");

  std::size_t end = 0;
  EXPECT_EQ(*ScanValue(" 0123", &end), "0");  // a number ends where its syntax does
  // The end offset counts the white space in front: one space and the digit 0 make 2.
  EXPECT_EQ(end, 2u);
  EXPECT_EQ(*ScanValue(R"( {"a":[true,false,null,-1.5e+3]}x)", &end), R"({"a":[true,false,null,-1.5e+3]})");
}

TEST(JSON, Strings) {
  // Reading: escapes, surrogate pairs; lone surrogates and invalid UTF-8 become U+FFFD.
  EXPECT_EQ(DecodeString(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")"), "a\"\\/\b\f\n\r\té\xf0\x9f\x98\x80");
  // Each half of a surrogate pair stands alone here, so each becomes one U+FFFD, and the x between
  // them is kept.
  EXPECT_EQ(DecodeString(R"("\ud800x\udc00")"), "\xef\xbf\xbdx\xef\xbf\xbd");
  // Replacement goes byte by byte: ff gives one U+FFFD, the valid c3 a9 passes through, and ed a0
  // 80, an encoded surrogate, gives three.
  EXPECT_EQ(DecodeString("\"\xff\xc3\xa9\xed\xa0\x80\""), "\xef\xbf\xbd\xc3\xa9\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
  // Writing: HTML-sensitive characters, controls, line separators, invalid UTF-8.
  std::string out;
  // The byte 7f is not escaped, though 01 is; the valid é also stays as it is.
  AppendString(out, "<a href=\"x\">&</a>\x01\x7f\b\f\n\r\t\\ é \xe2\x80\xa8\xe2\x80\xa9\xff");
  EXPECT_EQ(out, R"("\u003ca href=\"x\"\u003e\u0026\u003c/a\u003e\u0001)" "\x7f" R"(\b\f\n\r\t\\ é \u2028\u2029\ufffd")");
  out.clear();
  // White space goes only outside strings, so the key "a b" keeps its space. The escaped quote
  // must not end the string, or the space and the '>' after it would be treated as outside.
  AppendCompact(out, " { \"a b\" : [ 1 , \"<\\\" >\" ] , \"c\":\"\xe2\x80\xa8\" } ");
  EXPECT_EQ(out, R"({"a b":[1,"\u003c\" \u003e"],"c":"\u2028"})");
}

TEST(JSON, GenericValues) {
  // 1e400 is beyond the range of a double and fails the whole value, with the number's own text in
  // the error.
  auto v = DecodeGeneric(R"({"b":[1,-0.5,1e400],"a":null})");
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().Message(), "json: cannot unmarshal number 1e400 into value of type float64");
  std::string deep = std::string(maxGenericDepth, '[') + std::string(maxGenericDepth, ']');
  EXPECT_TRUE(DecodeGeneric(deep));
  // One level above the limit fails, although the same depth would still pass as the innermost
  // part alone.
  EXPECT_EQ(DecodeGeneric("[" + deep + "]").error().Message(), "json: value nested deeper than 1000 levels");
  // The second a replaces the first, and 1e-400 is too small for a double but reads as 0 rather
  // than failing.
  v = DecodeGeneric(R"({"z":{"y":[true,false,null,"s"]},"a":12345678901234567890,"a":3,"u":1e-400})");
  ASSERT_TRUE(v);
  // Whole numbers are held as floating point too, so 3 is not stored as an integer.
  EXPECT_TRUE((*v)["a"].is_number_float());
  std::string out;
  ASSERT_FALSE(AppendGeneric(out, *v));
  EXPECT_EQ(out, R"({"a":3,"u":0,"z":{"y":[true,false,null,"s"]}})");
  struct Float {
    double value;
    const char* text;
  };
  // The cases sit on both sides of the switch to exponents: 1e20 is written out in digits and 1e21
  // is not; 0.000001 is plain and 1e-7 is not.
  for (const auto& tc : std::vector<Float>{{0, "0"},          {1, "1"},          {-2.5, "-2.5"}, {1e20, "100000000000000000000"},
                                           {1e21, "1e+21"},    {1e-6, "0.000001"}, {1e-7, "1e-7"}, {1.5e-10, "1.5e-10"},
                                           {123456789.125, "123456789.125"}}) {
    out.clear();
    ASSERT_FALSE(AppendGeneric(out, nlohmann::json(tc.value)));
    EXPECT_EQ(out, tc.text);
  }
}

TEST(BlockNumber, TextForms) {
  struct Case {
    std::int64_t value;
    const char* text;
  };
  // Tags take the values -5 to -1 and real heights start at 0. The value -6 is the first one below
  // the tags and has no name.
  for (const auto& tc : std::vector<Case>{{-5, "earliest"},
                                          {-4, "safe"},
                                          {-3, "finalized"},
                                          {-2, "latest"},
                                          {-1, "pending"},
                                          {0, "0x0"},
                                          {255, "0xff"},
                                          {-6, "<invalid -6>"},
                                          {INT64_MAX, "0x7fffffffffffffff"}}) {
    EXPECT_EQ(BlockNumber(tc.value).String(), tc.text);
    EXPECT_EQ(BlockNumber(tc.value).MarshalText(), tc.text);
  }
  std::string out;
  ASSERT_FALSE(AppendJSON(out, PendingBlockNumber));
  EXPECT_EQ(out, R"("pending")");
}

TEST(BlockNumber, Decoding) {
  struct Case {
    std::string_view json;
    std::int64_t value;
    const char* error;  // null: success
  };
  // Surrounding white space and missing quotes are both accepted, tags are matched with their
  // case, and a lone quote is not stripped, as it has no partner. 0x7fffffffffffffff is the
  // largest value that fits; the next one, 0x8000000000000000, fails.
  for (const auto& tc : std::vector<Case>{
           {"  \"pending\"  ", -1, nullptr},
           {R"("0x10")", 16, nullptr},
           {"latest", -2, nullptr},
           {R"("earliest")", -5, nullptr},
           {R"("safe")", -4, nullptr},
           {R"("finalized")", -3, nullptr},
           {"0x0", 0, nullptr},
           {R"("0x7fffffffffffffff")", INT64_MAX, nullptr},
           {R"("0x")", 0, "hex string \"0x\""},
           {R"("10")", 0, "hex string without 0x prefix"},
           {R"("0x01")", 0, "hex number with leading zero digits"},
           {R"("0x8000000000000000")", 0, "block number larger than int64"},
           {R"("Latest")", 0, "hex string without 0x prefix"},
           {R"("")", 0, "empty hex string"},
           {R"(")", 0, "hex string without 0x prefix"},
       }) {
    BlockNumber bn;
    Error err = bn.UnmarshalJSON(tc.json);
    if (tc.error) {
      EXPECT_EQ(err.Message(), tc.error) << tc.json;
    } else {
      EXPECT_FALSE(err) << tc.json << ": " << err.Message();
      EXPECT_EQ(bn.Int64(), tc.value) << tc.json;
    }
  }
  BlockNumber bn;
  // The text of this error quotes the input, yet it must still be recognised as ErrEmptyNumber by
  // callers that test with errors::Is.
  EXPECT_TRUE(errors::Is(bn.UnmarshalJSON(R"("0x")"), hexutil::ErrEmptyNumber));
}

TEST(Types, SubscriptionAndLogIds) {
  std::array<std::uint8_t, 16> id{};
  EXPECT_EQ(encodeID(id), "0x0");
  id[0] = 0x0a;
  // Sixteen bytes make 32 hex digits. The first byte 0a loses its leading zero, which leaves the a
  // and 30 zeros.
  EXPECT_EQ(encodeID(id), "0xa" + std::string(30, '0'));
  id = {};
  id[15] = 0x10;
  // Leading zeros go, but the last digit is part of the value and stays.
  EXPECT_EQ(encodeID(id), "0x10");

  EXPECT_EQ(idForLog{R"("abc\"d")"}.String(), "abc\"d");
  EXPECT_EQ(idForLog{"7"}.String(), "7");
  // Text that does not decode as a JSON string is shown as it stands.
  EXPECT_EQ(idForLog{R"("unterminated)"}.String(), R"("unterminated)");
  EXPECT_EQ(idForLog{}.MarshalJSON(), "null");
  EXPECT_EQ(idForLog{"[1]"}.MarshalJSON(), "[1]");
}

TEST(Context, DeadlineAndCancellation) {
  Context bg;
  EXPECT_FALSE(bg.Err());
  EXPECT_FALSE(bg.Deadline());

  // Builds a chain of parent, child and grandchild, so that one cancel at the top has to pass
  // through a context with its own deadline.
  auto [parent, cancel_parent] = Context::WithCancel(bg);
  auto [child, cancel_child] = Context::WithTimeout(parent, 1h);
  auto [grandchild, cancel_grandchild] = Context::WithCancel(child);
  EXPECT_EQ(grandchild.Deadline(), child.Deadline());
  EXPECT_FALSE(grandchild.Err());
  std::thread t([&, cancel = cancel_parent] {
    std::this_thread::sleep_for(20ms);
    cancel();
  });
  // True means the context ended before the given time. The 10 seconds are an upper limit; the
  // thread cancels after about 20 ms.
  EXPECT_TRUE(grandchild.WaitUntil(Context::Clock::now() + 10s));
  t.join();
  EXPECT_EQ(grandchild.Err(), ErrCanceled);
  // The child's own deadline is an hour away, so its error must be the parent's cancellation.
  EXPECT_EQ(child.Err(), ErrCanceled);
  auto [late, cancel_late] = Context::WithCancel(parent);
  EXPECT_EQ(late.Err(), ErrCanceled);  // born of an ended parent

  // The inner timeout asks for an hour but must end with its parent after 10 ms, with the deadline
  // error and not a cancellation.
  auto [short_ctx, c1] = Context::WithTimeout(bg, 10ms);
  auto [longer, c2] = Context::WithTimeout(short_ctx, 1h);
  EXPECT_EQ(longer.Deadline(), short_ctx.Deadline());  // the parent's earlier deadline
  EXPECT_TRUE(longer.WaitUntil(Context::Clock::now() + 10s));
  EXPECT_EQ(longer.Err(), ErrDeadlineExceeded);
  EXPECT_EQ(short_ctx.Err(), ErrDeadlineExceeded);
  c1();  // cancelling after the deadline changes nothing
  EXPECT_EQ(short_ctx.Err(), ErrDeadlineExceeded);

  auto [idle, c3] = Context::WithCancel(bg);
  // Nothing ends this context, so the wait runs out and returns false.
  EXPECT_FALSE(idle.WaitUntil(Context::Clock::now() + 5ms));
}

TEST(HTTP, TextForms) {
  // Only the password is replaced; a user name alone stays readable.
  EXPECT_EQ(redactURL("http://u:p@h:1/x?y#z"), "http://u:xxxxx@h:1/x?y#z");
  EXPECT_EQ(redactURL("http://u@h/"), "http://u@h/");
  // The password starts at the first ':' and runs to the last '@' before the path, so p:q@w is
  // hidden as one piece and the '@' in the path is left alone.
  EXPECT_EQ(redactURL("https://u:p:q@w@h/a@b"), "https://u:xxxxx@h/a@b");
  EXPECT_EQ(redactURL("/a:b@c"), "/a:b@c");
  EXPECT_EQ(CanonicalHeaderKey("content-TYPE"), "Content-Type");
  EXPECT_EQ(CanonicalHeaderKey("x-api-key"), "X-Api-Key");
  // A name with a space is not a valid header name and comes back unchanged.
  EXPECT_EQ(CanonicalHeaderKey("bad header"), "bad header");
  HTTPError e;
  e.Status = "500 Internal Server Error";
  EXPECT_EQ(e.Error(), "500 Internal Server Error");
  // A peer's body may hold line breaks, terminal control sequences, a text direction override and
  // invalid UTF-8. All of these must appear as visible escapes on one line, while the é stays
  // readable.
  e.Body = "line1\r\n\tline2 \x1b]0;title\x07 caf\xc3\xa9 \xe2\x80\xae \xc0\xaf";
  EXPECT_EQ(e.Error(), R"(500 Internal Server Error: line1\r\n\tline2 \x1b]0;title\x07 café \xe2\x80\xae \xc0\xaf)");
}

}  // namespace
}  // namespace zelo::rpc
