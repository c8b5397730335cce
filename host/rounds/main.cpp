// rounds: the back office's database of reading rounds.
#include <termios.h>
#include <unistd.h>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>
#include "rounds.h"
#include "rows_text.h"
#include "schema.h"
#include "sim/common/bounded_file.h"
#include "web/people.h"
#include "web/server.h"

namespace {

// Printed on standard error when the words given fit no command. The option names and word counts
// here are matched by hand in run(), so a changed command needs both places changed.
constexpr const char* kUsage =
    "usage: rounds [--db PATH | --db postgresql://...] COMMAND ...\n"
    "  load CSV...                          districts, boxes and meters from tqk.csv, bxk.csv, dfk.csv\n"
    "  plan PERIOD --terminal NAME --district NUMBER...\n"
    "                                       gives districts to a terminal for a month (2026-12)\n"
    "  prepare PERIOD NAME IMAGE            writes the terminal's flash image for the month\n"
    "  collect PERIOD IMAGE... [--terminal NAME]\n"
    "                                       stores every reading of the images\n"
    "  status PERIOD                        per district and terminal: planned, read, unread, flagged,\n"
    "                                       conflicts; then the conflicts\n"
    "  unread PERIOD                        the meters read on no terminal, in walk order\n"
    "  billing PERIOD --csv FILE            a row per meter read without conflict\n"
    "  history ACCOUNT                      every reading of the account's meters\n"
    "  user add NAME --role clerk|supervisor\n"
    "                                       adds a person for serve (the password is asked)\n"
    "  serve [--listen HOST:PORT]           the back office in a browser (127.0.0.1:8080)\n"
    "The database is rounds.db unless --db names another file or a PostgreSQL server.\n";

// Hands back 2, the status main() also gives for refused input, so a caller can end with `return
// usage()`.
int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

void say(const std::string& line) { std::printf("%s\n", line.c_str()); }

// A line of standard input; on a terminal asked for without showing what is typed.
std::string secret_line(const std::string& prompt) {
  // A password piped in is read without a prompt, and the terminal settings are left alone.
  const bool tty = isatty(STDIN_FILENO);
  termios saved{};
  if (tty) {
    std::fprintf(stderr, "%s", prompt.c_str());
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    // Clears just the echo bit in a copy; `saved` keeps the settings to put back.
    quiet.c_lflag &= tcflag_t(~ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  std::string line;
  // The result is kept rather than acted on here, so that the echo comes back on before the throw
  // below. An empty line counts as read; end of input with nothing typed does not.
  const bool got = bool(std::getline(std::cin, line));
  if (tty) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    // The Enter that ended the line was not echoed, so the cursor is still behind the prompt.
    std::fprintf(stderr, "\n");
  }
  if (!got) throw rounds::BadInput("no password on the standard input");
  return line;
}

// Asks twice on a terminal, where a typing mistake can't be seen; from a pipe one line is enough.
std::string new_password(const std::string& name) {
  const std::string password = secret_line("password for " + name + ": ");
  if (isatty(STDIN_FILENO) && secret_line("the same again: ") != password)
    throw rounds::BadInput("the two passwords differ; nothing was changed");
  return password;
}

// "HOST:PORT", "[V6HOST]:PORT" or ":PORT".
std::pair<std::string, int> address(const std::string& listen) {
  // The last colon parts host and port, since an IPv6 host has colons of its own: "[::1]:8080"
  // gives "[::1]" and "8080", and the brackets then come off to leave "::1". Without a colon both
  // parts stay empty and are refused below.
  const size_t colon = listen.rfind(':');
  std::string host = colon == std::string::npos ? "" : listen.substr(0, colon);
  const std::string port = colon == std::string::npos ? "" : listen.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // The order matters: stoi is reached with one to five digits, so it can neither throw nor
  // overflow. "99999" gets that far and is refused for exceeding 65535.
  if (host.empty() || port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(port) > 65535)
    throw rounds::BadInput("--listen takes HOST:PORT, not \"" + listen + "\"");
  return {host, std::stoi(port)};
}

// Gives the server the database's spec, not the connection run() has opened; that one stays open
// until the server returns.
int serve(const std::string& db_spec, const std::string& listen) {
  const auto [host, port] = address(listen);
  rounds::web::Server server(db_spec);
  const int bound = server.bind(host, port);
  if (!rounds::web::is_loopback(host))
    std::fprintf(stderr,
                 "rounds: warning: listening on %s beyond this machine without TLS: passwords and sessions cross "
                 "the network readable; put a TLS proxy in front (see the README)\n",
                 host.c_str());
  // An IPv6 host gets its brackets back, without which its colons would run into the port's in the
  // URL.
  const std::string shown = host.find(':') == std::string::npos ? host : "[" + host + "]";
  std::printf("rounds: serving %s on http://%s:%d/\n", db_spec.c_str(), shown.c_str(), bound);
  // Standard output into a pipe or a log is buffered, so without the flush the address could stay
  // unseen while the server runs.
  std::fflush(stdout);
  server.run();
  return 0;
}

// Picks the command by its name and the number of its arguments together; a known name with the
// wrong count falls through to usage().
int run(const std::string& db_spec, const std::string& command, const std::vector<std::string>& args) {
  using namespace rounds;
  // Creating is left to load, so that a mistyped --db path with another command doesn't make an
  // empty database.
  auto db = open_database(db_spec, command == "load");
  migrate(*db);
  if (command == "load" && !args.empty()) {
    say(load(*db, args));
  } else if (command == "plan" && !args.empty()) {
    std::string terminal;
    std::vector<std::string> districts;
    bool in_districts = false;
    // args[0] is the period. After --district each word is a district until the next option:
    // "2026-12 --district 3 4 --terminal T1" gives the districts 3 and 4 and the terminal T1. A
    // --terminal without a value ends in usage(); one left out altogether leaves the name empty,
    // which plan() refuses.
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--terminal" && i + 1 < args.size()) {
        terminal = args[++i];
        in_districts = false;
      } else if (args[i] == "--district") {
        in_districts = true;
      } else if (in_districts && !args[i].starts_with("--")) {
        districts.push_back(args[i]);
      } else {
        return usage();
      }
    }
    say(plan(*db, args[0], terminal, districts));
  } else if (command == "prepare" && args.size() == 3) {
    say(prepare(*db, args[0], args[1], args[2]));
  } else if (command == "collect" && args.size() >= 2) {
    std::string terminal;
    std::vector<std::string> images;
    // The option may stand before, between or after the images. Other words starting with "--" are
    // refused instead of being taken for a file name.
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--terminal" && i + 1 < args.size()) terminal = args[++i];
      else if (args[i].starts_with("--")) return usage();
      else images.push_back(args[i]);
    }
    say(collect(*db, args[0], images, terminal));
  } else if (command == "status" && args.size() == 1) {
    const Rows s = status(*db, args[0]), c = conflicts(*db, args[0]);
    std::fputs(text(s).c_str(), stdout);
    if (!c.cells.empty()) std::printf("\nconflicts:\n%s", text(c).c_str());
  } else if (command == "unread" && args.size() == 1) {
    const Rows u = unread(*db, args[0]);
    std::fputs(text(u).c_str(), stdout);
    say(std::to_string(u.cells.size()) + " meters unread in " + args[0]);
  } else if (command == "billing" && args.size() == 3 && args[1] == "--csv") {
    // The file is written first; the conflicts are then queried separately, to tell the user what
    // the file lacks.
    const size_t rows = billing(*db, args[0], args[2]);
    const Rows c = conflicts(*db, args[0]);
    if (!c.cells.empty()) std::printf("left out, in conflict:\n%s", text(c).c_str());
    say("billing " + args[0] + ": " + std::to_string(rows) + " meters written to " + args[2] +
        (c.cells.empty() ? "" : ", " + std::to_string(c.cells.size()) + " readings in conflict left out"));
  } else if (command == "history" && args.size() == 1) {
    std::fputs(text(history(*db, args[0])).c_str(), stdout);
  } else if (command == "user" && args.size() == 4 && args[0] == "add" && args[2] == "--role") {
    // The role is looked up before the password is asked for.
    const web::Role role = web::role_named(args[3]);
    web::add_person(*db, args[1], role, new_password(args[1]));
    say("added " + args[1] + " as " + web::role_name(role));
  } else if (command == "serve" && (args.empty() || (args.size() == 2 && args[0] == "--listen"))) {
    return serve(db_spec, args.empty() ? "127.0.0.1:8080" : args[1]);
  } else {
    return usage();
  }
  return 0;
}

}  // namespace

// Takes --db out wherever it stands, even behind the command; the first other word is the command
// and the rest are its arguments in order. "status 2026-12 --db x.db" runs status on x.db with the
// one argument 2026-12. Of several --db the last counts.
int main(int argc, char** argv) {
  std::string db = "rounds.db", command;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--db" && i + 1 < argc) db = argv[++i];
    else if (command.empty()) command = a;
    else args.push_back(a);
  }
  if (command.empty()) return usage();
  try {
    // Refused input and file errors exit with 2, other failures with 1. BadInput is itself a
    // std::exception, so its handler has to come before the general one.
    return run(db, command, args);
  } catch (const rounds::BadInput& e) {
    std::fprintf(stderr, "rounds: %s\n", e.what());
    return 2;
  } catch (const sim::FileError& e) {
    std::fprintf(stderr, "rounds: %s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rounds: %s\n", e.what());
    return 1;
  }
}
