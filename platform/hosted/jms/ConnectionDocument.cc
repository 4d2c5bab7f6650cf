/*
 * Reads a YAML connection document and turns one named connection and one named access into a
 * JmsEndpoint. A Reader holds the file path so that every failure becomes a std::runtime_error
 * that names the file and the key path. loadJmsEndpoint parses the file, picks the connection and
 * checks its keys, then picks the access and checks its keys. Keys that are absent keep the
 * defaults already in StompOptions and JmsEndpoint. checkOptions validates the assembled options
 * last.
 */
#include "platform/hosted/jms/ConnectionDocument.h"

#include <yaml-cpp/yaml.h>

#include <initializer_list>

#include "platform/database/Secret.h"

namespace FLQ::JNI {
namespace {

using lumo::messaging::Millis;

// Holds the document's path only to prefix error texts. Every check ends in fail() and never
// returns a partial result.
class Reader {
 public:
  explicit Reader(std::string path) : path_(std::move(path)) {}

  [[noreturn]] void fail(const std::string& what) const {
    throw std::runtime_error("JMS connection document '" + path_ + "': " + what);
  }

  // `node` (at `where`) as a map that holds only `known` keys.
  void onlyKeys(const YAML::Node& node, const std::string& where,
                std::initializer_list<const char*> known) const {
    // The key named password is tested before the unknown-key test. It is in no known list, so
    // without this order it would get the generic unknown-key message instead of the hint to use
    // passwordEnv or passwordFile.
    if (!node.IsMap()) fail(where + " is not a map");
    for (const auto& entry : node) {
      const std::string key = entry.first.as<std::string>();
      bool ok = false;
      for (const char* k : known) ok = ok || key == k;
      if (key == "password") fail(where + ": no inline password; use passwordEnv or passwordFile");
      if (!ok) fail(where + ": unknown key '" + key + "'");
    }
  }

  // An absent key yields the fallback. A key whose value cannot convert to T, such as "abc" for an
  // int, fails with the key path instead of leaking a yaml-cpp exception. fail() is noreturn, so
  // the catch branch needs no return.
  template <class T>
  T get(const YAML::Node& map, const char* key, const std::string& where, T fallback) const {
    const YAML::Node v = map[key];
    if (!v) return fallback;
    try {
      return v.as<T>();
    } catch (const YAML::Exception&) {
      fail(where + "." + key + " is not a valid value");
    }
  }

  // Presence is checked here, so the empty fallback passed to get is never returned for a missing
  // key. A present but empty string is still accepted.
  std::string required(const YAML::Node& map, const char* key, const std::string& where) const {
    if (!map[key]) fail(where + "." + key + " is missing");
    return get<std::string>(map, key, where, "");
  }

  // The fallback goes through get as a count, so an absent key returns the default unchanged. A
  // value such as -5 is rejected rather than becoming a negative duration.
  Millis millis(const YAML::Node& map, const char* key, const std::string& where,
                Millis fallback) const {
    const long long v = get<long long>(map, key, where, fallback.count());
    if (v < 0) fail(where + "." + key + " is negative");
    return Millis(v);
  }

  // The entry `name` of the section `section`.
  YAML::Node pick(const YAML::Node& doc, const char* section, const char* what,
                  const std::string& name) const {
    // The section must exist and be a map. The name is then looked up in it, so "connections: []"
    // fails as "no 'connections' section", not as an unknown name.
    const YAML::Node all = doc[section];
    if (!all || !all.IsMap()) fail("no '" + std::string(section) + "' section");
    const YAML::Node found = all[name];
    if (!found) fail("no " + std::string(what) + " named '" + name + "'");
    return found;
  }

 private:
  std::string path_;
};

}  // namespace

JmsEndpoint loadJmsEndpoint(const std::string& path, const std::string& connection,
                            const std::string& access) {
  Reader r(path);
  YAML::Node doc;
  try {
    doc = YAML::LoadFile(path);
  } catch (const YAML::BadFile&) {
    r.fail("cannot be read");
  } catch (const YAML::Exception& e) {
    r.fail("is not valid YAML: " + e.msg + " (line " + std::to_string(e.mark.line + 1) + ")");
  }
  if (!doc.IsMap()) r.fail("is not a map of connections and accesses");

  JmsEndpoint out;
  auto& o = out.options;
  const std::string cw = "connections." + connection;
  const YAML::Node c = r.pick(doc, "connections", "connection", connection);
  r.onlyKeys(c, cw,
             {"host", "port", "virtualHost", "login", "passwordEnv", "passwordFile", "heartBeatMs",
              "timeouts", "bufferMessages", "maxUnconfirmed"});
  o.host = r.required(c, "host", cw);
  // Port is checked explicitly because get would silently fall back to 0 for a missing port.
  if (!c["port"]) r.fail(cw + ".port is missing");
  o.port = r.get<int>(c, "port", cw, 0);
  o.virtual_host = r.get<std::string>(c, "virtualHost", cw, "");
  o.login = r.get<std::string>(c, "login", cw, "");
  const std::string env = r.get<std::string>(c, "passwordEnv", cw, "");
  const std::string file = r.get<std::string>(c, "passwordFile", cw, "");
  // The two sources are exclusive. With neither given, resolvePassword is still called, with an
  // empty inline password and empty sources.
  if (!env.empty() && !file.empty()) r.fail(cw + ": passwordEnv and passwordFile both given");
  try {
    o.passcode = lumo::database::resolvePassword("", env, file).reveal();
  } catch (const std::runtime_error& e) {
    // Errors from resolving the password are prefixed with the connection path so that the file
    // and entry are named.
    r.fail(cw + ": " + e.what());
  }
  // Inside heartBeatMs and timeouts, each missing subkey keeps its current default. For example,
  // heartBeatMs: {send: 5000} changes only the send interval.
  if (const YAML::Node hb = c["heartBeatMs"]) {
    r.onlyKeys(hb, cw + ".heartBeatMs", {"send", "receive"});
    o.heart_beat_send = r.millis(hb, "send", cw + ".heartBeatMs", o.heart_beat_send);
    o.heart_beat_receive = r.millis(hb, "receive", cw + ".heartBeatMs", o.heart_beat_receive);
  }
  if (const YAML::Node t = c["timeouts"]) {
    const std::string tw = cw + ".timeouts";
    r.onlyKeys(t, tw,
               {"connectMs", "receiptMs", "reconnectMinMs", "reconnectMaxMs", "shutdownGraceMs"});
    o.connect_timeout = r.millis(t, "connectMs", tw, o.connect_timeout);
    o.receipt_timeout = r.millis(t, "receiptMs", tw, o.receipt_timeout);
    o.reconnect_min = r.millis(t, "reconnectMinMs", tw, o.reconnect_min);
    o.reconnect_max = r.millis(t, "reconnectMaxMs", tw, o.reconnect_max);
    // shutdownGraceMs goes to the endpoint rather than the STOMP options; its default is 30000.
    out.shutdown_grace = r.millis(t, "shutdownGraceMs", tw, out.shutdown_grace);
  }
  o.buffer_messages = r.get<std::size_t>(c, "bufferMessages", cw, o.buffer_messages);
  o.max_unconfirmed = r.get<std::size_t>(c, "maxUnconfirmed", cw, o.max_unconfirmed);

  const std::string aw = "accesses." + access;
  const YAML::Node a = r.pick(doc, "accesses", "access", access);
  r.onlyKeys(a, aw, {"destination", "name", "persistent", "properties"});
  const std::string kind = r.get<std::string>(a, "destination", aw, "queue");
  if (kind != "queue" && kind != "topic") r.fail(aw + ".destination is neither queue nor topic");
  // The destination string is built as "/kind/name". For example, destination: topic with name:
  // a.b gives "/topic/a.b".
  o.destination = "/" + kind + "/" + r.required(a, "name", aw);
  o.persistent = r.get<bool>(a, "persistent", aw, true);
  if (const YAML::Node props = a["properties"]) {
    if (!props.IsMap()) r.fail(aw + ".properties is not a map");
    // Properties are appended in the order the map is iterated. Each value goes through get, so a
    // value that is not a string scalar fails with its path.
    for (const auto& p : props) {
      o.properties.emplace_back(
          p.first.as<std::string>(),
          r.get<std::string>(props, p.first.as<std::string>().c_str(), aw + ".properties", ""));
    }
  }
  // Validation across fields is left to checkOptions. A non-empty reason from it becomes the
  // error.
  if (const std::string why = lumo::messaging::checkOptions(o); !why.empty()) r.fail(why);
  return out;
}

}  // namespace FLQ::JNI
