// KyvXMLJMSSink against a throwaway broker: what it passes to its hosted class, the failures it
// reports at construction, and routing messages as a JMS consumer receives them, also those that
// arrive after a shutdown request.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "operators/eta/kyv-jms-sink/KyvXMLJMSSink.h"
#include "operators/eta/records/RoutingMessage.h"
#include "platform/messaging/testing/BrokerTest.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace {

using com::orvik::qrl::pendar::lumo::main::RoutingMessage;
using FLQ::testing::HarnessOptions;
using FLQ::testing::OperatorHarness;
using lumo::messaging::testing::ActiveMqBroker;
using lumo::messaging::testing::BrokerTest;

// The connection document names this variable through passwordEnv, so the password is never
// written into the document itself.
constexpr const char* kPasswordVariable = "LUMO_TEST_KYV_BROKER_PASSWORD";

// Sets or clears TORRIX_INSTALL for one scope.
class InstallDirectory {
 public:
  explicit InstallDirectory(const std::optional<std::string>& value) {
    // The old value is saved before anything changes, so the destructor restores it, even an empty
    // one; a variable that was unset is unset again.
    if (const char* old = std::getenv("TORRIX_INSTALL")) old_ = old;
    if (value) {
      ::setenv("TORRIX_INSTALL", value->c_str(), 1);
    } else {
      ::unsetenv("TORRIX_INSTALL");
    }
  }
  ~InstallDirectory() {
    if (old_) {
      ::setenv("TORRIX_INSTALL", old_->c_str(), 1);
    } else {
      ::unsetenv("TORRIX_INSTALL");
    }
  }

 private:
  std::optional<std::string> old_;
};

// Pushes one routing message per text into the sink.
void pushMessages(OperatorHarness& h, const std::vector<std::string>& texts) {
  // Each text becomes one record on the sink's only input port.
  for (const std::string& text : texts) {
    RoutingMessage m;
    m.routingMessage = text;
    h.push(m);
  }
}

class KyvXMLJMSSinkTest : public BrokerTest {
 protected:
  void SetUp() override {
    // The broker must be up first, because the document below needs its STOMP port.
    ASSERT_NO_FATAL_FAILURE(BrokerTest::SetUp());
    ::setenv(kPasswordVariable, ActiveMqBroker::kPassword, 1);
    // The directory name joins the process id and the test name, so concurrent runs and separate
    // tests never share files.
    dir_ = std::filesystem::temp_directory_path() /
           ("lumo-kyv-jms-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    // The document points connection "kyv" at the test broker. Access "routing" sends to
    // lumo.kyv.routing with property source=lumo. shutdownGraceMs 2000 is the 2.0 s that the stop
    // test expects in the log.
    std::ofstream(dir_ / "jms.yaml")
        << "connections:\n"
        << "  kyv:\n"
        << "    host: 127.0.0.1\n"
        << "    port: " << broker_->stompPort() << "\n"
        << "    login: " << ActiveMqBroker::kUser << "\n"
        << "    passwordEnv: " << kPasswordVariable << "\n"
        << "    timeouts: {connectMs: 10000, shutdownGraceMs: 2000}\n"
        << "accesses:\n"
        << "  routing: {name: lumo.kyv.routing, properties: {source: lumo}}\n";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The defaults match the names in the document. The document is named relative to dataDirectory,
  // which is the directory holding jms.yaml.
  HarnessOptions options(const std::string& connection = "kyv",
                         const std::string& access = "routing") const {
    return {.name = "KyvXMLJMSSink",
            .constants = {{"jmsConnectionDocument", "jms.yaml"},
                          {"jmsConnection", connection},
                          {"jmsAccess", access}},
            .inputs = 1,
            .outputs = 0,
            .dataDirectory = dir_.string()};
  }

  std::filesystem::path dir_;
};

TEST_F(KyvXMLJMSSinkTest, ClassPathFollowsTheInstallationDirectoryTheTableDoesNot) {
  const std::string bin = "/toolkits/com.orvik.torrixx.messaging/impl/java/bin";
  const std::string jar =
      "/toolkits/com.orvik.torrixx.messaging/impl/lib/com.orvik.torrixx.messaging.jar";
  struct Case {
    const char* name;
    std::optional<std::string> install;
    std::string prefix;
  } cases[] = {
      {"set", "/srv/torrix", "/srv/torrix"},
      {"trailing slash", "/srv/torrix/", "/srv/torrix/"},  // a doubled slash follows
      {"empty", "", ""},
      {"unset", std::nullopt, "/opt/torrix"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Scoped to the case, so the variable is restored even when an expectation fails.
    InstallDirectory env(c.install);
    auto h = OperatorHarness::of<KyvXMLJMSSink>(options());
    auto& op = static_cast<KyvXMLJMSSink&>(h->op());
    std::vector<std::string> names;
    std::vector<std::string> class_path;
    for (const auto& e : op.getSetup().entries()) {
      names.push_back(e.name);
      if (e.name == "classLibrary") class_path.push_back(std::get<std::string>(e.value));
    }
    const std::vector<std::string> order = {"[kind]",       "className",          "classLibrary",
                                            "classLibrary", "connectionDocument", "connection",
                                            "access",       "[inputPortLogic].0"};
    // The hosted class gets no vmArg entry in any case.
    EXPECT_EQ(names, order);  // no vmArg at all
    EXPECT_EQ(std::get<std::string>(op.getSetup().entries()[0].value), KyvXMLJMSSink::kKind);
    EXPECT_EQ(class_path, (std::vector<std::string>{c.prefix + bin, c.prefix + jar}));
    // The table text does not depend on the environment: its class path stays under /opt/torrix in
    // every case.
    EXPECT_EQ(op.getParameters().toText(),
              "className=\"com.orvik.torrixx.messaging.jms.JMSSink\", classLibrary=\"/opt/torrix" +
                  bin + "\", classLibrary=\"/opt/torrix" + jar +
                  "\", connectionDocument=\"jms.yaml\", connection=\"kyv\", access=\"routing\"");
  }
}

TEST_F(KyvXMLJMSSinkTest, ConstructionFailuresNameTheOperatorAndNeverThePassword) {
  struct Case {
    const char* name;
    std::string document, connection, access, password;
    std::string expected;
    // Giving database constants makes the sink check its database at construction. "oracle" is
    // rejected by name, and postgresql on port 1 cannot be reached, so both fail.
    std::map<std::string, std::string> database;  // database settings; their password is `password`
  } cases[] = {
      {"unreadable document", "absent.yaml", "kyv", "routing", ActiveMqBroker::kPassword,
       "cannot be read"},
      {"unknown connection", "jms.yaml", "kyb", "routing", ActiveMqBroker::kPassword,
       "no connection named 'kyb'"},
      {"unknown access", "jms.yaml", "kyv", "routeing", ActiveMqBroker::kPassword,
       "no access named 'routeing'"},
      {"wrong password", "jms.yaml", "kyv", "routing", "guessed-Passw0rd",
       "refused the login of 'lumo'"},
      {"unknown database backend",
       "jms.yaml",
       "kyv",
       "routing",
       ActiveMqBroker::kPassword,
       R"(runtime constant 'dbBackend' is "oracle", not sqlite or postgresql)",
       {{"dbBackend", "oracle"}, {"dbName", "lumo"}}},
      {"unreachable database",
       "jms.yaml",
       "kyv",
       "routing",
       ActiveMqBroker::kPassword,
       "unusable",
       {{"dbBackend", "postgresql"},
        {"dbHost", "127.0.0.1"},
        {"dbPort", "1"},
        {"dbName", "lumo"},
        {"dbSchema", "lumo"},
        {"dbUser", "lumo"},
        {"dbPassword", ActiveMqBroker::kPassword}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv(kPasswordVariable, c.password.c_str(), 1);
    auto o = options(c.connection, c.access);
    o.constants["jmsConnectionDocument"] = c.document;
    o.constants.insert(c.database.begin(), c.database.end());
    std::vector<FLQ::LogRecord> log;
    // Collects every log record during construction, so the check below also covers logged text;
    // the previous handler is put back afterwards.
    auto previous = FLQ::setLogHandler([&log](const FLQ::LogRecord& r) { log.push_back(r); });
    try {
      // Every case must throw at construction; reaching the next line counts as a failure.
      OperatorHarness::of<KyvXMLJMSSink>(o);
      ADD_FAILURE() << "constructed";
    } catch (const FLQ::FLQRuntimeOperatorException& e) {
      const std::string text = e.what();
      EXPECT_EQ(e.getContext(), "KyvXMLJMSSink") << text;
      EXPECT_NE(text.find(c.expected), std::string::npos) << text;
      // Neither the exception text nor the log may contain the password in use.
      EXPECT_EQ(text.find(c.password), std::string::npos) << text;
    }
    FLQ::setLogHandler(previous);
    for (const auto& r : log) EXPECT_EQ(r.text.find(c.password), std::string::npos) << r.text;
  }
}

TEST_F(KyvXMLJMSSinkTest, RoutingMessagesReachAJmsConsumerAsPersistentTextMessagesUnchanged) {
  // Escaped XML, non-ASCII UTF-8 and a 2000-character body: each must arrive byte for byte.
  const std::vector<std::string> texts = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<routing vehicle=\"bus &amp; 7\">"
      "<stop ref=\"S&lt;1&gt;\" arrival=\"2026-12-14T00:00:00Z\"/></routing>",
      "Gr\xc3\xbc\xc3\x9f"
      "e aus K\xc3\xb6ln \xe2\x80\x93 \xe6\x9d\xb1\xe4\xba\xac \xf0\x9f\x9a\x8c",
      std::string(2000, 'x'),
  };
  // The consumer is set up before the sink starts and waits for as many messages as there are
  // texts.
  auto consumer = probe("lumo.kyv.routing", static_cast<int>(texts.size()));
  ASSERT_NE(consumer, nullptr);
  auto h = OperatorHarness::of<KyvXMLJMSSink>(options());
  h->startThreads();
  pushMessages(*h, texts);
  // The window marker is sent first, so the test also checks that it neither ends the sink nor
  // stops delivery.
  h->push(FLQ::Punctuation::WindowMarker);
  h->push(FLQ::Punctuation::FinalMarker);
  const auto got = consumer->finish();
  h->stopThreads();
  ASSERT_EQ(got.size(), texts.size()) << consumer->errors();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].kind, "TextMessage");
    EXPECT_EQ(got[i].mode, "PERSISTENT");
    EXPECT_EQ(got[i].body, texts[i]);
    EXPECT_EQ(got[i].properties.at("source"), "lumo");
  }
  // All three were confirmed: none lost and none still held.
  EXPECT_EQ(h->metric("nMessagesSent"), 3);
  EXPECT_EQ(h->metric("nMessagesLost"), 0);
  EXPECT_EQ(h->metric("nMessagesBuffered"), 0);
  for (const auto& r : h->logRecords()) {
    EXPECT_EQ(r.text.find(ActiveMqBroker::kPassword), std::string::npos) << r.text;
  }
}

// A broker down at start holds nothing up: the outage is logged, the messages are held and sent
// once the broker is there.
TEST_F(KyvXMLJMSSinkTest, ABrokerDownAtStartIsWaitedFor) {
  // The broker is down before construction, yet construction still succeeds.
  broker_->stop();
  auto h = OperatorHarness::of<KyvXMLJMSSink>(options());
  h->startThreads();
  pushMessages(*h, {"first while down", "second while down"});
  ASSERT_TRUE(broker_->startAgain());
  // A longer wait (20000), since the held messages go only after the sink finds the broker
  // reachable again.
  auto consumer = probe("lumo.kyv.routing", 2, 20000);
  ASSERT_NE(consumer, nullptr);
  h->push(FLQ::Punctuation::FinalMarker);
  const auto got = consumer->finish();
  h->stopThreads();
  EXPECT_EQ(got.size(), 2u) << consumer->errors();
  EXPECT_EQ(h->metric("nMessagesSent"), 2);
  bool down = false, up = false;
  for (const auto& r : h->logRecords()) {
    // When the outage is first noticed nothing is held yet, hence "0 messages". The log must say
    // so, and later say that both held messages are being sent.
    down |= r.text.find("broker unavailable, 0 messages held for retry: broker 127.0.0.1:") !=
                std::string::npos &&
            r.text.find("cannot be reached") != std::string::npos;
    up |= r.text.find("broker reachable again, sending the 2 messages held") != std::string::npos;
  }
  EXPECT_TRUE(down);
  EXPECT_TRUE(up);
}

// A shutdown request does not close the sender: messages that the chain upstream still sends
// before its final marker reach the broker.
TEST_F(KyvXMLJMSSinkTest, MessagesBeforeTheFinalMarkerAreSentAfterAShutdownRequest) {
  auto consumer = probe("lumo.kyv.routing", 2, 5000);
  ASSERT_NE(consumer, nullptr);
  auto h = OperatorHarness::of<KyvXMLJMSSink>(options());
  h->startThreads();
  // The shutdown request comes before any message. The pause gives it time to take effect, so the
  // messages really arrive after it.
  h->requestShutdown();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  pushMessages(*h, {"first after the request", "second after the request"});
  h->push(FLQ::Punctuation::FinalMarker);
  const auto got = consumer->finish();
  h->stopThreads();
  EXPECT_EQ(got.size(), 2u) << consumer->errors();
  EXPECT_EQ(h->metric("nMessagesSent"), 2);
  EXPECT_EQ(h->metric("nMessagesLost"), 0);
}

// A stop while the broker is down says what it waits for, rather than only that no records wait
// between operators.
TEST_F(KyvXMLJMSSinkTest, AStopWhileTheBrokerIsDownSaysItWaitsForTheBroker) {
  // With the broker down, the two messages can never be confirmed. The stop must say once what it
  // waits for: 2.0 s, which is shutdownGraceMs 2000, and two messages. Both are then counted lost.
  broker_->stop();
  auto h = OperatorHarness::of<KyvXMLJMSSink>(options());
  h->startThreads();
  pushMessages(*h, {"first while down", "second while down"});
  h->requestShutdown();
  h->push(FLQ::Punctuation::FinalMarker);
  h->stopThreads();
  int said = 0;
  for (const auto& r : h->logRecords()) {
    said += r.text.find("shutting down: waiting up to 2.0 s for the broker's confirmation of 2 "
                        "messages (broker unavailable: broker 127.0.0.1:") != std::string::npos &&
            r.text.find("those it does not confirm are lost") != std::string::npos;
  }
  EXPECT_EQ(said, 1);
  EXPECT_EQ(h->metric("nMessagesLost"), 2);
}

// With the database settings, routing messages whose records come after the stop's grace has ended
// (the sink's sender closed) stay stored for the next start: the sink says how many, in one line.
// They once stayed without a word, and nothing counted them.
TEST_F(KyvXMLJMSSinkTest, MessagesThatComeAfterTheGraceAreSaidToWaitForTheNextStart) {
  broker_->stop();
  // A shorter connect timeout and a 300 ms grace let the grace run out while the broker stays
  // down.
  std::ofstream(dir_ / "jms-short.yaml")
      << "connections:\n  kyv:\n    host: 127.0.0.1\n    port: " << broker_->stompPort()
      << "\n    login: " << ActiveMqBroker::kUser << "\n    passwordEnv: " << kPasswordVariable
      << "\n    timeouts: {connectMs: 2000, shutdownGraceMs: 300}\n"
      << "accesses:\n  routing: {name: lumo.kyv.routing}\n";
  HarnessOptions o = options();
  o.constants["jmsConnectionDocument"] = "jms-short.yaml";
  // With sqlite as the backend, the sink keeps its store in dir_/lumo.sqlite. The host, port and
  // credentials are present but unused by that backend.
  for (const auto& [name, value] : std::map<std::string, std::string>{
           {"dbBackend", "sqlite"}, {"dbHost", "localhost"}, {"dbPort", "5432"},
           {"dbName", "lumo"}, {"dbSchema", "lumo"}, {"dbUser", "lumo"}, {"dbPassword", ""}}) {
    o.constants[name] = value;
  }
  auto h = OperatorHarness::of<KyvXMLJMSSink>(o);  // its database is made at construction
  // Writes routing messages m<from> to m<to> into the store in one transaction, before the
  // matching records are pushed, as the chain upstream would.
  auto store = [this](int from, int to) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "lumo.sqlite").c_str(), &db), SQLITE_OK);
    std::string insert = "BEGIN;";
    for (int i = from; i <= to; ++i) {
      insert += "INSERT INTO kyv_routing_message (forecastref, routingmessage) VALUES (1, 'm" +
                std::to_string(i) + "');";
    }
    EXPECT_EQ(sqlite3_exec(db, (insert + "COMMIT;").c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  };
  auto said = [&h](const std::string& fragment) {
    int n = 0;
    for (const auto& r : h->logRecords()) n += r.text.find(fragment) != std::string::npos;
    return n;
  };
  h->startThreads();
  store(1, 2);
  pushMessages(*h, {"m1", "m2"});
  h->requestShutdown();
  // The grace ends with the broker still down: the sender closes, its two messages stored (held,
  // or not yet read when it was waiting out a pause between connects).
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polls the log for up to 20 s, because the close depends on the grace and the connect timeouts.
  while (said(" are sent at the next start") == 0 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // "after id 0": nothing had been sent yet, so every stored message waits for the next start.
  ASSERT_EQ(said("the messages stored after id 0 are sent at the next start"), 1);
  // These arrive after the sender has closed. They must be counted and reported, not silently
  // left.
  store(3, 5);
  pushMessages(*h, {"m3", "m4", "m5"});
  h->push(FLQ::Punctuation::FinalMarker);
  h->stopThreads();
  // The count of the late messages is logged here, as one line.
  h->op().prepareToShutdown();
  EXPECT_EQ(said("3 routing messages came after the stop's grace had ended: they stay stored and "
                 "are sent at the next start"),
            1);
  // Messages stored for the next start are not counted as lost.
  EXPECT_EQ(h->metric("nMessagesLost"), 0);
}

}  // namespace
