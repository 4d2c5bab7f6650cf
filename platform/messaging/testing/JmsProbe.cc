// Reads the probe's lines (see Probe.java): READY, then
// "MESSAGE\t<kind>\t<mode>\t<JMSType>\t<base64 body>[\t<name>=<value>...]" per message, then
// "END\t<count>".
#include "platform/messaging/testing/JmsProbe.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace lumo::messaging::testing {
namespace {

// The probe's classpath: these jars, in this order, each under /usr/share/java/ and joined with
// ':'.
constexpr const char* kJars[] = {"activemq-client.jar",
                                 "geronimo-jms_1.1_spec.jar",
                                 "geronimo-j2ee-management-1.1-spec.jar",
                                 "hawtbuf.jar",
                                 "slf4j-api.jar",
                                 "slf4j-nop.jar"};

// Shifts six bits into `value` per alphabet character and emits a byte whenever eight or more are
// held; it stops at the first character outside the alphabet. Example: "TQ==" gives 19 then 16, so
// value is 1232 with 12 bits; bits drops to 4 and (1232 >> 4) & 0xff is 0x4D, 'M'; '=' then ends
// the loop.
std::string fromBase64(const std::string& text) {
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') {
      v = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      v = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      v = c - '0' + 52;
    } else if (c == '+') {
      v = 62;
    } else if (c == '/') {
      v = 63;
    } else {
      break;  // '=' padding
    }
    value = (value << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xff);
    }
  }
  return out;
}

// Splits at every tab, so "a\t\tb" gives three fields, the middle one empty, while a trailing tab
// adds no empty last field.
std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, '\t')) out.push_back(field);
  return out;
}

}  // namespace

// The log is probe.log in the broker's directory, and the login is the fixed user with this
// broker's password.
std::unique_ptr<JmsProbe> JmsProbe::start(const ActiveMqBroker& broker, const std::string& kind,
                                          const std::string& name, int count, int idle_ms,
                                          std::string* why) {
  return start(broker.openwireUrl(), ActiveMqBroker::kUser, broker.password(),
               broker.directory() + "/probe.log", kind, name, count, idle_ms, why);
}

std::unique_ptr<JmsProbe> JmsProbe::start(const std::string& url, const std::string& user,
                                          const std::string& password, const std::string& log,
                                          const std::string& kind, const std::string& name,
                                          int count, int idle_ms, std::string* why) {
  std::string classpath;
  for (const char* jar : kJars)
    classpath += (classpath.empty() ? "" : ":") + std::string("/usr/share/java/") + jar;
  // The source file runs directly under java; count and idle_ms go as decimal text, and the
  // password is left out of the arguments.
  const std::vector<std::string> argv = {"/usr/bin/java",
                                         "-cp",
                                         classpath,
                                         LUMO_JMS_PROBE_SOURCE,
                                         url,
                                         user,
                                         kind,
                                         name,
                                         std::to_string(count),
                                         std::to_string(idle_ms)};
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The environment is made before fork(): the child of a threaded process may only exec.
  const std::string env_password = "LUMO_PROBE_PASSWORD=" + password;
  std::vector<char*> env;
  // The child's environment is the parent's whole environment plus the password variable.
  for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
  env.push_back(const_cast<char*>(env_password.c_str()));
  env.push_back(nullptr);
  int fds[2];
  // Both ends are close-on-exec; dup2 clears that flag on the copy it makes, so the java process
  // keeps the write end only as its standard output.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    *why = "no pipe";
    return nullptr;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    *why = "fork failed";
    return nullptr;
  }
  // In the child: SIGKILL when the parent dies, stdout to the pipe, stderr appended to the log
  // (inherited if the log cannot open); a failed execve exits 127, and the parent's read then sees
  // end of stream.
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::dup2(fds[1], 1);
    const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (err >= 0) ::dup2(err, 2);
    ::execve(args[0], args.data(), env.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  std::unique_ptr<JmsProbe> probe(new JmsProbe());
  probe->pid_ = pid;
  probe->out_fd_ = fds[0];
  probe->log_path_ = log;
  // Blocks until the first line; a child that exits first yields its unterminated remainder, often
  // empty, for `why`, and dropping `probe` kills and reaps it.
  const std::string first = probe->readLine();
  if (first != "READY") {
    *why = "the probe did not subscribe (see " + log + "), it said '" + first + "'";
    return nullptr;
  }
  // Started only after READY, so readLine and this thread never read the pipe at the same time; it
  // loops until the probe closes its output.
  probe->reader_ = std::thread([p = probe.get()] {
    char chunk[65536];
    for (ssize_t n; (n = ::read(p->out_fd_, chunk, sizeof chunk)) > 0;) {
      p->pending_.append(chunk, static_cast<std::size_t>(n));
    }
  });
  return probe;
}

// A buffered newline is served first; 64 KiB reads happen only when none is held, and end of
// stream returns and clears the rest.
std::string JmsProbe::readLine() {
  for (;;) {
    const std::size_t nl = pending_.find('\n');
    if (nl != std::string::npos) {
      std::string line = pending_.substr(0, nl);
      pending_.erase(0, nl + 1);
      return line;
    }
    char chunk[65536];
    const ssize_t n = ::read(out_fd_, chunk, sizeof chunk);
    if (n <= 0) {
      std::string rest;
      rest.swap(pending_);
      return rest;
    }
    pending_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::vector<ProbeMessage> JmsProbe::finish() {
  // The join returns only once the probe has ended its output, after `count` messages or `idle_ms`
  // without one.
  if (reader_.joinable()) reader_.join();  // at the probe's end of output
  std::vector<ProbeMessage> out;
  // The whole output is in pending_ now, a main job's hundreds of megabytes: walked with an offset,
  // since erasing each line from its front is quadratic.
  for (std::size_t at = 0; at < pending_.size();) {
    std::size_t nl = pending_.find('\n', at);
    if (nl == std::string::npos) nl = pending_.size();
    const std::string line = pending_.substr(at, nl - at);
    at = nl + 1;
    // An empty line stops the walk; the END line and any line with fewer than five fields are
    // skipped.
    if (line.empty()) break;
    const auto f = splitTabs(line);
    if (f.size() < 5 || f[0] != "MESSAGE") continue;
    // A body of "-" is empty text. Each later field splits at its first '=', so a value may hold
    // '='; a field without '=' gets an empty value, and a repeated name keeps its last value.
    ProbeMessage m{f[1], f[2], f[3], f[4] == "-" ? "" : fromBase64(f[4]), {}};
    for (std::size_t i = 5; i < f.size(); ++i) {
      const std::size_t eq = f[i].find('=');
      m.properties[f[i].substr(0, eq)] = eq == std::string::npos ? "" : f[i].substr(eq + 1);
    }
    out.push_back(std::move(m));
  }
  pending_.clear();
  int status = 0;
  // pid_ set to -1 keeps the destructor from killing an already reaped child.
  if (pid_ > 0) ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return out;
}

// The whole log file; empty when it cannot be opened.
std::string JmsProbe::errors() const {
  std::ifstream in(log_path_);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The kill comes before the join, which would otherwise wait for the probe's own count or idle
// limit.
JmsProbe::~JmsProbe() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (reader_.joinable()) reader_.join();
  if (out_fd_ >= 0) ::close(out_fd_);
}

}  // namespace lumo::messaging::testing
