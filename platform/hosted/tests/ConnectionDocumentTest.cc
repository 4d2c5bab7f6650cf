// The JMS connection document: what each key sets, the defaults, and the documents refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "platform/database/testing/Backends.h"
#include "platform/hosted/jms/ConnectionDocument.h"

namespace FLQ::JNI {
namespace {

using lumo::database::testing::TempDir;
using lumo::messaging::Millis;

// Each test gets its own TempDir, so documents and password files from one test never reach
// another.
class ConnectionDocumentTest : public ::testing::Test {
 protected:
  // Writes text to name inside the directory and returns the full path; writing the same name
  // again replaces the file.
  std::string write(const std::string& text, const std::string& name = "jms.yaml") {
    const std::string path = dir_.path() + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  TempDir dir_;
};

TEST_F(ConnectionDocumentTest, EveryKeyReachesTheSenderOptions) {
  ::setenv("LUMO_TEST_BROKER_PASSWORD", "s3cret:x", 1);
  // Two connections are present, so asking for main shows that the other is ignored. The password
  // comes from the variable named by passwordEnv, colon included.
  const std::string path = write(R"(
connections:
  other: {host: elsewhere, port: 1}
  main:
    host: broker.example
    port: 61614
    virtualHost: vh
    login: lumo
    passwordEnv: LUMO_TEST_BROKER_PASSWORD
    heartBeatMs: {send: 2000, receive: 3000}
    timeouts: {connectMs: 100, receiptMs: 200, reconnectMinMs: 10, reconnectMaxMs: 20,
               shutdownGraceMs: 5000}
    bufferMessages: 7
    maxUnconfirmed: 3
accesses:
  routing:
    destination: topic
    name: kyv.routing
    persistent: false
    properties: {source: lumo, "a:b": "c\\d"}
)");
  const JmsEndpoint e = loadJmsEndpoint(path, "main", "routing");
  const auto& o = e.options;
  EXPECT_EQ(o.host, "broker.example");
  EXPECT_EQ(o.port, 61614);
  EXPECT_EQ(o.virtual_host, "vh");
  EXPECT_EQ(o.login, "lumo");
  EXPECT_EQ(o.passcode, "s3cret:x");
  EXPECT_EQ(o.heart_beat_send, Millis(2000));
  EXPECT_EQ(o.heart_beat_receive, Millis(3000));
  EXPECT_EQ(o.connect_timeout, Millis(100));
  EXPECT_EQ(o.receipt_timeout, Millis(200));
  EXPECT_EQ(o.reconnect_min, Millis(10));
  EXPECT_EQ(o.reconnect_max, Millis(20));
  // The shutdown grace sits on the endpoint itself, outside the STOMP options.
  EXPECT_EQ(e.shutdown_grace, Millis(5000));
  EXPECT_EQ(o.buffer_messages, 7u);
  EXPECT_EQ(o.max_unconfirmed, 3u);
  // Kind topic plus name kyv.routing gives "/topic/kyv.routing".
  EXPECT_EQ(o.destination, "/topic/kyv.routing");
  EXPECT_FALSE(o.persistent);
  // YAML's double-quoted "c\\d" decodes to c\d, the same text as the C++ literal, so keys and
  // values pass through unescaped.
  const decltype(o.properties) props = {{"source", "lumo"}, {"a:b", "c\\d"}};
  EXPECT_EQ(o.properties, props);
}

TEST_F(ConnectionDocumentTest, DefaultsAndAPasswordFile) {
  const std::string pw = write("from-file\n", "pw");
  ::chmod(pw.c_str(), 0600);
  const std::string path = write("connections:\n  c: {host: h, port: 5, passwordFile: " + pw +
                                 "}\naccesses:\n  a: {name: q}\n");
  const JmsEndpoint e = loadJmsEndpoint(path, "c", "a");
  const lumo::messaging::StompOptions defaults;
  EXPECT_EQ(e.options.passcode, "from-file");
  // With no destination key the access is a queue, giving "/queue/q". The trailing newline of the
  // password file is dropped.
  EXPECT_EQ(e.options.destination, "/queue/q");
  EXPECT_TRUE(e.options.persistent);
  EXPECT_EQ(e.options.login, "");
  EXPECT_EQ(e.options.heart_beat_send, defaults.heart_beat_send);
  EXPECT_EQ(e.options.buffer_messages, defaults.buffer_messages);
  // Defaults tied to StompOptions are compared against a default-built instance; the grace default
  // is 30000 ms.
  EXPECT_EQ(e.shutdown_grace, Millis(30000));
}

TEST_F(ConnectionDocumentTest, RefusedDocumentsSayWhy) {
  const std::string open_pw = write("visible\n", "open-pw");
  ::chmod(open_pw.c_str(), 0644);
  ::unsetenv("LUMO_TEST_NO_SUCH_VARIABLE");
  const std::string ok_access = "accesses:\n  a: {name: q}\n";
  struct Case {
    const char* name;
    std::string text;  // empty: no file at all
    std::string expected;
  } cases[] = {
      {"missing file", "", "cannot be read"},
      {"not yaml", "connections: [", "is not valid YAML"},
      {"unknown connection", "connections:\n  c: {host: h, port: 5}\n" + ok_access,
       "no connection named 'main'"},
      {"unknown access", "connections:\n  main: {host: h, port: 5}\naccesses:\n  b: {name: q}\n",
       "no access named 'a'"},
      {"inline password",
       "connections:\n  main: {host: h, port: 5, password: hunter2}\n" + ok_access,
       "no inline password"},
      {"misspelt key", "connections:\n  main: {host: h, port: 5, hearBeatMs: 1}\n" + ok_access,
       "unknown key 'hearBeatMs'"},
      {"no port", "connections:\n  main: {host: h}\n" + ok_access,
       "connections.main.port is missing"},
      {"bad port", "connections:\n  main: {host: h, port: many}\n" + ok_access,
       "connections.main.port is not a valid value"},
      {"both passwords",
       "connections:\n  main: {host: h, port: 5, passwordEnv: X, passwordFile: /y}\n" + ok_access,
       "both given"},
      {"unset variable",
       "connections:\n  main: {host: h, port: 5, passwordEnv: LUMO_TEST_NO_SUCH_VARIABLE}\n" +
           ok_access,
       "password variable 'LUMO_TEST_NO_SUCH_VARIABLE' is not set"},
      {"readable password file",
       "connections:\n  main: {host: h, port: 5, passwordFile: " + open_pw + "}\n" + ok_access,
       "closed to group and others"},
      {"bad destination",
       "connections:\n  main: {host: h, port: 5}\naccesses:\n  a: {destination: box, name: q}\n",
       "neither queue nor topic"},
      {"own header as property",
       "connections:\n  main: {host: h, port: 5}\naccesses:\n  a: {name: q, properties: {receipt: "
       "1}}\n",
       "property 'receipt' is a header the sender sets itself"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empty text means the path of a file that is never written.
    const std::string path = c.text.empty() ? dir_.path() + "/absent.yaml"
                                            : write(c.text, std::string(c.name) + ".yaml");
    try {
      // Always asks for connection main and access a; each case's document is built to lack or
      // break one of them.
      loadJmsEndpoint(path, "main", "a");
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find(c.expected), std::string::npos) << text;
      // Each refusal names the document's path as well as its reason.
      EXPECT_NE(text.find(path), std::string::npos) << text;
      // Neither the inline password nor the password file's contents may appear in the message.
      EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
      EXPECT_EQ(text.find("visible"), std::string::npos) << text;
    }
  }
}

}  // namespace
}  // namespace FLQ::JNI
