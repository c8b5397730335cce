/*
 * Serves one GDB connection over a loopback TCP socket while the emulated core is halted.
 * accept_client has to come first; then stopped reports the stop and loops, with read_packet
 * checking each packet, handle acting on it and send_packet answering, until a packet resumes the
 * core or the connection ends. Breakpoints, watchpoints and the step flag sit in state_[0], which
 * packets change and the core's queries read. A failed read or send ends in disconnect, which
 * clears that state so that the run goes on without a debugger.
 */
#include "sim/debug/gdb_server.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>
#include "sim/board/stop.h"

namespace sim {

namespace {

constexpr size_t kMaxPacket = 4096;       // what qSupported offers GDB
constexpr uint32_t kMaxMemory = 2048;     // bytes an m packet may ask for: its reply fits a packet
const std::string kTooLong = "\x01";      // read_packet's mark of a packet beyond kMaxPacket

constexpr char kTargetXml[] =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
    "<target version=\"1.0\">\n"
    "  <architecture>armv4t</architecture>\n"
    "  <feature name=\"org.gnu.gdb.arm.core\">\n"
    "    <reg name=\"r0\" bitsize=\"32\"/>\n    <reg name=\"r1\" bitsize=\"32\"/>\n"
    "    <reg name=\"r2\" bitsize=\"32\"/>\n    <reg name=\"r3\" bitsize=\"32\"/>\n"
    "    <reg name=\"r4\" bitsize=\"32\"/>\n    <reg name=\"r5\" bitsize=\"32\"/>\n"
    "    <reg name=\"r6\" bitsize=\"32\"/>\n    <reg name=\"r7\" bitsize=\"32\"/>\n"
    "    <reg name=\"r8\" bitsize=\"32\"/>\n    <reg name=\"r9\" bitsize=\"32\"/>\n"
    "    <reg name=\"r10\" bitsize=\"32\"/>\n    <reg name=\"r11\" bitsize=\"32\"/>\n"
    "    <reg name=\"r12\" bitsize=\"32\"/>\n"
    "    <reg name=\"sp\" bitsize=\"32\" type=\"data_ptr\"/>\n"
    "    <reg name=\"lr\" bitsize=\"32\"/>\n"
    "    <reg name=\"pc\" bitsize=\"32\" type=\"code_ptr\"/>\n"
    "    <reg name=\"cpsr\" bitsize=\"32\" regnum=\"25\"/>\n"
    "  </feature>\n"
    "</target>\n";

// The order of the registers in a g reply, which has to match the order in kTargetXml; 25 is cpsr.
constexpr int kRegisters[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 25};

std::string hex_byte(unsigned b) {
  static const char digits[] = "0123456789abcdef";
  return {digits[(b >> 4) & 0xF], digits[b & 0xF]};
}

// A register as GDB sends it: the bytes in target order, little-endian.
std::string hex_word(uint32_t v) {
  // 0x12345678 becomes "78563412".
  std::string s;
  for (int i = 0; i < 4; ++i) s += hex_byte((v >> (8 * i)) & 0xFF);
  return s;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A hex number at the start of s up to a character of stop (or the end); false when malformed.
bool parse_hex(const std::string& s, size_t& at, uint32_t& v, const char* stop) {
  // On success at is left on the stop character or at the end of s. Callers test it against the
  // size and then step over the separator with ++at.
  size_t start = at;
  uint64_t n = 0;
  while (at < s.size() && !std::strchr(stop, s[at])) {
    int d = hex_digit(s[at++]);
    // A ninth digit is refused, so the value always fits 32 bits.
    if (d < 0 || at - start > 8) return false;
    n = n << 4 | uint64_t(d);
  }
  v = uint32_t(n);
  return at > start;
}

// Appends to out and may leave it partly filled when it fails; at must not lie beyond the end of
// hex.
bool parse_bytes(const std::string& hex, size_t at, std::vector<uint8_t>& out) {
  if ((hex.size() - at) % 2) return false;
  for (; at < hex.size(); at += 2) {
    int hi = hex_digit(hex[at]), lo = hex_digit(hex[at + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(uint8_t(hi << 4 | lo));
  }
  return true;
}

// Reads the little-endian form hex_word writes, and only when exactly eight digits remain from at
// to the end of s.
bool parse_word(const std::string& s, size_t at, uint32_t& v) {
  std::vector<uint8_t> b;
  if (s.size() - at != 8 || !parse_bytes(s, at, b)) return false;
  v = b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24;
  return true;
}

const char* const kError = "E01";

}  // namespace

GdbServer::GdbServer(uint16_t port) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throw GdbError(std::string("cannot open a socket: ") + std::strerror(errno));
  int on = 1;
  // Lets a new run bind the port while connections of an earlier one still linger in TIME_WAIT.
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener_, 1) != 0) {
    // close may overwrite errno, so it is kept for the message. The listener is closed by hand
    // because the destructor does not run when a constructor throws.
    int e = errno;
    close(listener_);
    throw GdbError("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + std::strerror(e));
  }
  // With port 0 the kernel picks the port, so the real one is read back from the socket.
  socklen_t len = sizeof addr;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
}

GdbServer::~GdbServer() {
  if (client_ >= 0) close(client_);
  if (listener_ >= 0) close(listener_);
}

void GdbServer::accept_client() {
  std::fprintf(stderr, "boxreader: waiting for GDB on 127.0.0.1:%u (target remote :%u)\n", port_,
               port_);
  do client_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
  while (client_ < 0 && errno == EINTR);
  if (client_ < 0) throw GdbError(std::string("no GDB connection: ") + std::strerror(errno));
  close(listener_);  // one debugger per run
  listener_ = -1;
  int on = 1;
  // The protocol trades small packets back and forth; without this Nagle's algorithm could hold
  // each one back.
  setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  state_[0] = State{};
  state_[0].connected = true;
}

// Leaves connected and stepping false and started true, with no breakpoints or watchpoints. The
// generation still moves on, so that whoever compares it sees that the watchpoints are gone.
// Calling it again closes nothing twice, since client_ is then -1.
void GdbServer::disconnect() {
  if (client_ >= 0) close(client_);
  client_ = -1;
  State& s = state_[0];
  s = State{false, true, false, 0, s.watch_generation + 1, {}, {}};  // the run goes on freely
}

// A byte comes back as 0 to 255, so 0xFF is not mistaken for the -1 of a closed or failed
// connection.
int GdbServer::read_byte() {
  if (client_ < 0) return -1;
  unsigned char c;
  for (;;) {
    ssize_t n = recv(client_, &c, 1, 0);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

void GdbServer::send_raw(const std::string& bytes) {
  for (size_t done = 0; client_ >= 0 && done < bytes.size();) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a broken connection
    // into an error here, where SIGPIPE would end the process.
    ssize_t n = send(client_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return disconnect();
    done += size_t(n);
  }
}

// The checksum is the sum of the data bytes modulo 256: "OK" is 0x4F + 0x4B = 0x9A and goes out as
// "$OK#9a".
void GdbServer::send_packet(const std::string& data) {
  unsigned sum = 0;
  for (unsigned char c : data) sum += c;
  send_raw("$" + data + "#" + hex_byte(sum & 0xFF));
}

std::string GdbServer::read_packet() {
  for (;;) {
    int c;
    do c = read_byte();
    while (c >= 0 && c != '$');  // acks, and a Ctrl-C that came after the stop, are done with
    if (c < 0) return "";
    std::string data;
    bool too_long = false;
    unsigned sum = 0;
    while ((c = read_byte()) >= 0 && c != '#') {
      // Bytes beyond the bound still count, so an overlong packet passes its checksum and is
      // acknowledged; a "-" would make GDB send the same packet again.
      sum += unsigned(c);
      if (data.size() < kMaxPacket) data += char(c);
      else too_long = true;
    }
    int hi = read_byte(), lo = read_byte();
    if (c < 0 || hi < 0 || lo < 0) return "";
    if (hex_digit(char(hi)) < 0 || hex_digit(char(lo)) < 0 ||
        unsigned(hex_digit(char(hi)) << 4 | hex_digit(char(lo))) != (sum & 0xFF)) {
      send_raw("-");  // GDB sends it again
      continue;
    }
    send_raw("+");
    if (too_long) return kTooLong;
    // An empty string tells the caller that GDB is gone, so a packet that really is empty gets its
    // empty reply here and the wait goes on.
    if (!data.empty()) return data;
    send_packet("");
  }
}

bool GdbServer::breakpoint(uint32_t addr) const {
  // For an address below RAM_BASE this wraps to a large number, which is why the address itself is
  // tested as well. RAM_BASE + 0x84 gives word 33, bit 1 of breakpoints[1]. Two Thumb instructions
  // in one word share a bit.
  uint32_t word = (addr - RAM_BASE) / 4;
  return addr >= RAM_BASE && word < kRamWords &&
         (state_[0].breakpoints[word / 32] >> (word % 32) & 1);
}

bool GdbServer::interrupted() {
  if (client_ < 0) return false;
  pollfd p{client_, POLLIN, 0};
  // The zero timeout keeps the running core from waiting. Bytes other than Ctrl-C, such as the
  // acks for tell's packets, are read and dropped; a closed connection also makes poll report, and
  // recv then returns 0.
  while (poll(&p, 1, 0) > 0) {
    unsigned char c;
    ssize_t n = recv(client_, &c, 1, MSG_DONTWAIT);
    if (n <= 0) {
      disconnect();
      return false;
    }
    if (c == 0x03) return true;
  }
  return false;
}

void GdbServer::tell(const std::string& text) {
  if (!connected()) return;
  // Hex coding keeps characters such as '$' and '#' in the text from being taken for packet
  // framing.
  std::string hex = "O";
  for (unsigned char c : text) hex += hex_byte(c);
  send_packet(hex);
}

void GdbServer::exited(int status) {
  if (!connected()) return;
  // Only the low byte of status is reported: 256 arrives as 00.
  send_packet("W" + hex_byte(unsigned(status) & 0xFF));
  disconnect();
}

// Signal 5 with the watch text "watch:20000010;" gives "T05watch:20000010;". Both parts are kept
// in members, so a later '?' gets the same answer.
std::string GdbServer::stop_reply() const { return "T" + hex_byte(unsigned(signal_)) + watch_; }

void GdbServer::stopped(DebugTarget& target, int signal, const std::string& watch) {
  if (!connected()) return;
  State& s = state_[0];
  signal_ = signal;
  watch_ = watch;
  // A step request lasts for one stop; the next s packet has to set it again.
  s.stepping = false;
  if (s.started) send_packet(stop_reply());  // GDB waits for it; the first stop it asks about
  s.started = true;
  for (;;) {
    std::string packet = read_packet();
    if (packet.empty()) return disconnect();  // GDB went away: the run goes on
    std::string reply;
    if (packet == kTooLong) {
      send_packet("E02");
      continue;
    }
    switch (handle(packet, target, reply)) {
      case Next::Reply: send_packet(reply); break;
      case Next::Resume: return;
      case Next::Detach:
        send_packet("OK");
        return disconnect();
    }
    // The reply may have failed to go out, and send_raw has then already disconnected.
    if (!connected()) return;
  }
}

// Carries out one packet and tells stopped what to do next. reply is sent only for Next::Reply,
// and an empty one tells GDB that the packet is not supported.
GdbServer::Next GdbServer::handle(const std::string& p, DebugTarget& target, std::string& reply) {
  State& s = state_[0];
  switch (p[0]) {
    case '?': reply = stop_reply(); return Next::Reply;
    case 'g':
      for (int r : kRegisters) reply += hex_word(target.reg(r));
      return Next::Reply;
    case 'G': {
      uint32_t values[std::size(kRegisters)];
      bool whole = p.size() == 1 + 8 * std::size(kRegisters);
      for (size_t i = 0; i < std::size(kRegisters); ++i) whole = whole && parse_word(p, 1 + 8 * i, values[i]);
      if (whole)
        for (size_t i = 0; i < std::size(kRegisters); ++i) target.set_reg(kRegisters[i], values[i]);
      reply = whole ? "OK" : kError;
      return Next::Reply;
    }
    case 'p':
    case 'P': {
      size_t at = 1;
      uint32_t n, v = 0;
      reply = kError;
      // Numbers 16 to 24 have no register here and get the error, as does a malformed number.
      if (!parse_hex(p, at, n, "=") || (n > 15 && n != 25)) return Next::Reply;
      if (p[0] == 'p') {
        if (at == p.size()) reply = hex_word(target.reg(int(n)));
      } else if (at < p.size() && parse_word(p, at + 1, v)) {
        target.set_reg(int(n), v);
        reply = "OK";
      }
      return Next::Reply;
    }
    case 'm': reply = memory(p.substr(1), target); return Next::Reply;
    case 'M': reply = write(p.substr(1), false, target); return Next::Reply;
    case 'X': reply = write(p.substr(1), true, target); return Next::Reply;
    case 'c':
    case 'C':
      return Next::Resume;  // from where it stopped; a signal for the firmware is not passed on
    case 's':
    case 'S':
      s.stepping = true;
      return Next::Resume;
    case 'Z':
    case 'z': reply = set_point(p.substr(1), p[0] == 'Z'); return Next::Reply;
    case 'D': return Next::Detach;
    case 'k':
      // The connection and its state are cleared before the exception leaves stopped, so code that
      // runs afterwards finds no debugger connected.
      disconnect();
      throw Stop{Stop::ScriptDone, "killed from GDB"};
    // There is a single thread, so selecting a thread or asking whether it is alive succeeds
    // whatever its number.
    case 'H':
    case 'T': reply = "OK"; return Next::Reply;
    case 'v':
      if (p == "vCont?") {
        reply = "vCont;c;C;s;S";
        return Next::Reply;
      }
      // "vCont;" is six characters long, so p[6] is the letter of the first action; the size test
      // makes sure that it exists. "vCont;s:1;c" is a step.
      if (p.rfind("vCont;", 0) == 0 && p.size() > 6) {
        // One thread: the first action is the one.
        if (p[6] == 's' || p[6] == 'S') s.stepping = true;
        else if (p[6] != 'c' && p[6] != 'C') break;
        return Next::Resume;
      }
      break;
    case 'q': reply = query(p); return Next::Reply;
    default: break;
  }
  reply = "";  // not supported
  return Next::Reply;
}

std::string GdbServer::query(const std::string& p) {
  // The size is in hex: fff is 4095 bytes, within kMaxPacket.
  if (p.rfind("qSupported", 0) == 0) return "PacketSize=fff;qXfer:features:read+";
  if (p == "qAttached") return "1";
  if (p == "qC") return "QC1";
  if (p == "qfThreadInfo") return "m1";
  if (p == "qsThreadInfo") return "l";
  const std::string xfer = "qXfer:features:read:target.xml:";
  if (p.rfind(xfer, 0) == 0) {
    size_t at = xfer.size();
    uint32_t offset, length;
    // The offset and length are hex too. The bounds test comes before ++at, which steps over the
    // comma.
    if (!parse_hex(p, at, offset, ",") || at >= p.size() || !parse_hex(p, ++at, length, ""))
      return kError;
    const std::string xml = kTargetXml;
    if (offset >= xml.size()) return "l";
    std::string part = xml.substr(offset, std::min<size_t>(length, kMaxPacket - 16));
    // "l" marks the last piece and "m" says that more follows, so GDB asks again from a higher
    // offset until it sees "l".
    return (offset + part.size() >= xml.size() ? "l" : "m") + part;
  }
  return "";
}

std::string GdbServer::memory(const std::string& args, DebugTarget& target) {
  size_t at = 0;
  uint32_t addr, n;
  // The length is checked before the buffer is allocated, so a packet cannot ask for a huge one.
  if (!parse_hex(args, at, addr, ",") || at >= args.size() || !parse_hex(args, ++at, n, "") ||
      n > kMaxMemory)
    return kError;
  std::vector<uint8_t> bytes(n);
  if (!target.read_memory(addr, bytes.data(), n)) return kError;
  std::string reply;
  for (uint8_t b : bytes) reply += hex_byte(b);
  return reply;
}

std::string GdbServer::write(const std::string& args, bool binary, DebugTarget& target) {
  size_t at = 0;
  uint32_t addr, n;
  if (!parse_hex(args, at, addr, ",") || at >= args.size() || !parse_hex(args, ++at, n, ":") ||
      at >= args.size())
    return kError;
  std::vector<uint8_t> bytes;
  if (binary) {
    // In binary data '}' escapes the next byte, which is sent XORed with 0x20: '}' followed by
    // 0x03 stands for 0x23, the '#' that would otherwise end the packet.
    for (size_t i = at + 1; i < args.size(); ++i)
      bytes.push_back(args[i] == '}' && i + 1 < args.size() ? uint8_t(args[++i] ^ 0x20)
                                                             : uint8_t(args[i]));
  } else if (!parse_bytes(args, at + 1, bytes)) {
    return kError;
  }
  // n counts bytes after decoding, so the comparison has to follow the unescaping. Nothing is
  // written on a mismatch.
  if (bytes.size() != n) return kError;
  // GDB probes for X support with a write of length zero, which succeeds without touching the
  // target.
  return n == 0 || target.write_memory(addr, bytes.data(), n) ? "OK" : kError;
}

std::string GdbServer::set_point(const std::string& args, bool insert) {
  size_t at = 0;
  uint32_t type, addr, size;
  if (!parse_hex(args, at, type, ",") || at >= args.size() || !parse_hex(args, ++at, addr, ",") ||
      at >= args.size() || !parse_hex(args, ++at, size, ";"))
    return kError;
  State& s = state_[0];
  if (type == 0) {
    uint32_t word = (addr - RAM_BASE) / 4;
    if (addr < RAM_BASE || word >= kRamWords) return kError;  // code runs from RAM only
    // One bit per word of RAM, at the place breakpoint() looks. The size in the packet is parsed
    // but plays no part for this type.
    uint32_t bit = 1u << (word % 32);
    if (insert) s.breakpoints[word / 32] |= bit;
    else s.breakpoints[word / 32] &= ~bit;
    return "OK";
  }
  if (type < 2 || type > 4) return "";  // no hardware breakpoints: GDB uses Z0
  // The sum is done in 64 bits: an offset of 16 with size 0xFFFFFFF8 would wrap to 8 in 32 bits
  // and pass.
  if (size == 0 || addr < RAM_BASE || addr - RAM_BASE + uint64_t(size) > kRamWords * 4)
    return kError;  // RAM only
  Watchpoint w{Watch(type), addr, size};
  auto same = [&](const Watchpoint& o) { return o.kind == w.kind && o.addr == addr && o.size == size; };
  Watchpoint* end = s.watches + s.watch_count;
  Watchpoint* found = std::find_if(s.watches, end, same);
  // Inserting a watchpoint that is already there, or removing one that is not, changes nothing and
  // still answers OK, so a repeated packet does no harm. Removal moves the last entry into the
  // gap, so the list keeps no order.
  if (insert && found == end) {
    if (s.watch_count == kMaxWatchpoints) return kError;
    s.watches[s.watch_count++] = w;
  } else if (!insert && found != end) {
    *found = s.watches[--s.watch_count];
  }
  // Goes up even when the list stayed the same; that costs a reader of the list at most a needless
  // refresh.
  ++s.watch_generation;
  return "OK";
}

}  // namespace sim
