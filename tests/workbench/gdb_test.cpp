// gdb-multiarch against --gdb on the image: a session on the reading entry that leaves the run
// exactly as it is without a debugger, a fault caught before the firmware's handler with the
// breakpoints holding across the restart after it, and what the server does with bad input.
// The server says its port before it waits, so nothing here waits on the host's timing.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <fstream>
#include <string>
#include "image_run.h"

namespace {

// boxreader --image --gdb 0 on a copy of the demo image, run until it said its port.
class Served {
 public:
  Served(const std::string& script, const std::string& tag) : tag_(tag) {
    std::string flash = test::scratch().file(tag + ".img");
    test::shell("cp '" BOXREADER_HOST_BUILD "/demo.img' '" + flash + "'");
    int err[2];
    if (pipe(err) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(err[1], 2);
      close(err[0]);
      if (!freopen(test::scratch().file(tag + ".screens").c_str(), "w", stdout)) _exit(125);
      if (chdir(BOXREADER_HOST_BUILD) != 0) _exit(125);
      execl(BOXREADER, BOXREADER, "--image", BOXREADER_ARM_IMAGE, "--flash", flash.c_str(),
            "--script", script.c_str(), "--gdb", "0", static_cast<char*>(nullptr));
      _exit(126);
    }
    close(err[1]);
    stderr_ = fdopen(err[0], "r");
    char line[256];
    while (fgets(line, sizeof line, stderr_))
      if (std::sscanf(line, "boxreader: waiting for GDB on 127.0.0.1:%d", &port_) == 1) break;
  }
  ~Served() {
    if (pid_ > 0) finish();
  }
  int port() const { return port_; }
  // The exit status of boxreader.
  int finish() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    fclose(stderr_);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string screens() const { return test::slurp(test::scratch().file(tag_ + ".screens")); }
  std::string flash() const { return test::slurp(test::scratch().file(tag_ + ".img")); }

  // gdb-multiarch --batch with these commands after the connection; its output.
  std::string gdb(const std::string& commands) const {
    std::string file = test::scratch().file(tag_ + ".gdb"), out = test::scratch().file(tag_ + ".log");
    std::ofstream(file) << "set pagination off\nset confirm off\nfile " BOXREADER_ARM_ELF
                           "\ntarget remote 127.0.0.1:"
                        << port_ << "\n" << commands;
    test::shell("gdb-multiarch --nx --batch -x '" + file + "' > '" + out + "' 2>&1");
    return test::slurp(out);
  }

 private:
  std::string tag_;
  pid_t pid_ = -1;
  FILE* stderr_ = nullptr;
  int port_ = 0;
};

void expect_in(const std::string& text, const std::string& part) {
  EXPECT_NE(text.find(part), std::string::npos) << "no '" << part << "' in:\n" << text;
}

// What GDB printed for the value history entry name ("$3"), up to the end of its line.
std::string value_of(const std::string& log, const std::string& name) {
  size_t at = log.find(name + " = ");
  return at == std::string::npos ? "" : log.substr(at, log.find('\n', at) - at).substr(name.size());
}

TEST(Gdb, SessionOnTheReadingEntryChangesNothing) {
  const std::string script = E2E_SCRIPTS "/reading.keys";
  Served plain(script, "plain");  // GDB only detaches: the run as without a debugger
  plain.gdb("detach\n");
  ASSERT_EQ(plain.finish(), 0);

  Served served(script, "session");
  std::string log = served.gdb(
      "break cb\ncontinue\nbt\n"
      "print $cpsr & 0x1f\nprint (int)r\n"
      "watch *(char*)&fieidx_now\ncontinue\n"
      "delete\nprint $pc\nstepi\nprint $pc\ndetach\n");
  EXPECT_EQ(served.finish(), 0);
  expect_in(log, "Breakpoint 1, 0x");
  expect_in(log, " in cb() ()");
  expect_in(log, "#1  0x");  // the caller, cbcl
  expect_in(log, " in cbcl() ()");
  expect_in(log, "$1 = 31");  // system mode: the main flow
  expect_in(log, "$2 = 7");   // the meter record of the box's first reading
  expect_in(log, "Hardware watchpoint 2: *(char*)&fieidx_now");
  expect_in(log, "Old value = ");
  expect_in(log, "New value = ");
  expect_in(log, " in libset(");
  expect_in(log, "[Inferior 1 (Remote target) detached]");
  EXPECT_NE(value_of(log, "$3"), value_of(log, "$4")) << "stepi did not move:\n" << log;
  EXPECT_EQ(served.screens(), plain.screens());
  EXPECT_EQ(served.flash(), plain.flash());
}

TEST(Gdb, FaultStopsBeforeTheHandlerAndBreakpointsHoldAcrossTheRestart) {
  Served served(E2E_SCRIPTS "/fault_data.keys", "fault");
  std::string log = served.gdb(
      "continue\nbreak HaltAbort\nbreak main\ncontinue\ncontinue\ncontinue\n");
  EXPECT_EQ(served.finish(), 0);
  size_t fault = log.find("Program received signal SIGSEGV");
  size_t handler = log.find("Breakpoint 1, 0x");
  size_t restarted = log.find("boxreader: the terminal restarted (boot 2)");
  size_t main_again = log.find("Breakpoint 2, 0x");
  ASSERT_NE(fault, std::string::npos) << log;
  EXPECT_LT(fault, handler) << log;
  EXPECT_NE(log.find(" in HaltAbort() ()", handler), std::string::npos) << log;
  EXPECT_LT(handler, restarted) << log;
  EXPECT_LT(restarted, main_again) << log;
  expect_in(log, "[Inferior 1 (Remote target) exited normally]");
}

// A raw client: sends bytes, reads what comes back up to a whole packet.
struct Client {
  explicit Client(int port) : fd(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    connected = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Client() { close(fd); }
  static std::string packet(const std::string& data) {
    unsigned sum = 0;
    for (unsigned char c : data) sum += c;
    char tail[4];
    std::snprintf(tail, sizeof tail, "#%02x", sum & 0xFF);
    return "$" + data + tail;
  }
  void send_bytes(const std::string& s) { ASSERT_EQ(send(fd, s.data(), s.size(), 0), ssize_t(s.size())); }
  char read_char() {
    char c = 0;
    return recv(fd, &c, 1, 0) == 1 ? c : '\0';
  }
  // The acknowledgement, then the reply's data.
  std::string ask(const std::string& raw, char* ack = nullptr) {
    send_bytes(raw);
    char a = read_char();
    if (ack) *ack = a;
    if (a != '+') return "";
    std::string data;
    char c;
    while ((c = read_char()) && c != '$') {
    }
    while ((c = read_char()) && c != '#') data += c;
    read_char();
    read_char();
    send_bytes("+");
    return data;
  }
  int fd;
  bool connected;
};

TEST(Gdb, BadInputGetsAnErrorCtrlCStopsAndTheRunGoesOn) {
  Served served(E2E_SCRIPTS "/menus.keys", "bad");
  Client c(served.port());
  ASSERT_TRUE(c.connected);
  char ack = 0;
  c.ask("$m2000000,4#00", &ack);
  EXPECT_EQ(ack, '-') << "a wrong checksum is asked again";
  EXPECT_EQ(c.ask(Client::packet("m2000000,4")), "050000ea");  // the image's first word
  EXPECT_EQ(c.ask(Client::packet("m" + std::string(6000, '1'))), "E02");  // too long
  struct Case {
    const char* packet;
    const char* reply;
  };
  const Case cases[] = {
      {"m30000000,4", "E01"},      // outside the memory map
      {"m2000000,100000", "E01"},  // more than a reply can hold
      {"mzz,4", "E01"},            // malformed
      {"m", "E01"},
      {"M2000000,4:0102", "E01"},  // fewer bytes than it says
      {"M0,2:ffff", "E01"},        // flash is not written from GDB
      {"Z0,100,4", "E01"},         // code runs from RAM only
      {"Z2,30000000,4", "E01"},
      {"p99", "E01"},
      {"G00", "E01"},
      {"qNoSuchThing", ""},
      {"Z0,2000100,4", "OK"},
      {"z0,2000100,4", "OK"},
  };
  for (const Case& k : cases) EXPECT_EQ(c.ask(Client::packet(k.packet)), k.reply) << k.packet;
  // Ctrl-C while the image runs stops it with SIGINT.
  EXPECT_EQ(c.ask(Client::packet("c") + "\x03"), "T02");
  EXPECT_EQ(c.ask(Client::packet("D")), "OK");
  EXPECT_EQ(served.finish(), 0);
  expect_in(served.screens(), "抄表统计");  // the script ran to its end
}

TEST(Gdb, AClientThatGoesAwayLetsTheRunGoOn) {
  Served served(E2E_SCRIPTS "/menus.keys", "gone");
  {
    Client c(served.port());
    ASSERT_TRUE(c.connected);
    c.send_bytes("$qSupp");  // and away, in the middle of a packet
  }
  EXPECT_EQ(served.finish(), 0);
  expect_in(served.screens(), "抄表统计");
}

TEST(Gdb, PortInUseOrOutOfRangeIsRefused) {
  int held = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(held, 1), 0);
  socklen_t len = sizeof a;
  getsockname(held, reinterpret_cast<sockaddr*>(&a), &len);
  std::string port = std::to_string(ntohs(a.sin_port)), out = test::scratch().file("port.out");
  EXPECT_EQ(test::run_image("--script '" E2E_SCRIPTS "/menus.keys' --gdb " + port, out), 2);
  expect_in(test::slurp(out), "cannot listen on 127.0.0.1:" + port);
  EXPECT_EQ(test::run_image("--gdb 70000", out), 2);
  expect_in(test::slurp(out), "--gdb takes a port from 0 to 65535");
  close(held);
}

}  // namespace
