/*
 * Keeps people, their passwords and their web sessions in the database, with libsodium for the
 * hashing and the random ids. Logging in goes from check_password to open_session, whose id
 * find_session later turns back into a person. The table stores only a hash of that id, so the id
 * itself exists just with the caller. Form tokens are not stored either but computed from the
 * secret each time.
 */
#include "people.h"
#include <sodium.h>
#include <ctime>
#include <stdexcept>

namespace rounds::web {

namespace {

// An id is 32 random bytes, written as 64 hex characters.
constexpr size_t kIdBytes = 32;

void need_sodium() {
  // The static runs the start-up once, also with several threads. sodium_init returns 1 when the
  // library is already running, so only a negative result is a failure.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium cannot start");
}

std::string hex(const unsigned char* bytes, size_t n) {
  // One character more than the digits, because sodium_bin2hex also writes a closing null, which
  // is then removed.
  std::string out(n * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), bytes, n);
  out.pop_back();
  return out;
}

// The id's bytes, or empty when the text is not an id this server gave.
std::string id_bytes(const std::string& id) {
  std::string bytes(kIdBytes, '\0');
  size_t got = 0;
  // With no end pointer given, sodium_hex2bin fails on any character that is not hex, so only 64
  // hex digits get through.
  if (id.size() != kIdBytes * 2 ||
      sodium_hex2bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), id.data(), id.size(), nullptr,
                     &got, nullptr) != 0 ||
      got != kIdBytes)
    return "";
  return bytes;
}

// BLAKE2b of the message, keyed when a key is given.
std::string keyed_hash(const std::string& message, const std::string& key) {
  need_sodium();
  // libsodium takes keys of 16 to 64 bytes. A secret used as its 64 characters of hex just fits
  // the upper limit.
  if (!key.empty() && (key.size() < crypto_generichash_KEYBYTES_MIN || key.size() > crypto_generichash_KEYBYTES_MAX))
    throw std::logic_error("a hash key of the wrong size");
  unsigned char out[crypto_generichash_BYTES];
  crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                     reinterpret_cast<const unsigned char*>(key.data()), key.size());
  return hex(out, sizeof out);
}

// Takes the decoded bytes, not the hex text; every caller has to run id_bytes first or the hashes
// will not match.
std::string id_hash(const std::string& id) { return keyed_hash(id, ""); }

int64_t now() { return int64_t(std::time(nullptr)); }

void check_name(const std::string& name) {
  if (name.empty() || name.size() > 32 ||
      name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.-") != std::string::npos)
    throw BadInput("a person's name is 1 to 32 letters, digits, '_', '.' or '-', not \"" + name + "\"");
}

// A hash to check a password against when the name is unknown, so that a wrong name takes as
// long as a wrong password.
const std::string& stand_in_hash() {
  // Made once, at the same cost settings as in add_person, because those settings decide how long
  // a check takes. The two must be changed together.
  static const std::string hash = [] {
    char out[crypto_pwhash_STRBYTES];
    const std::string password = random_hex(16);
    if (crypto_pwhash_str(out, password.c_str(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
      throw std::runtime_error("out of memory for a password hash");
    return std::string(out);
  }();
  return hash;
}

}  // namespace

Role role_named(const std::string& role) {
  if (role == "clerk") return Role::clerk;
  if (role == "supervisor") return Role::supervisor;
  throw BadInput("a role is clerk or supervisor, not \"" + role + "\"");
}

const char* role_name(Role role) { return role == Role::supervisor ? "supervisor" : "clerk"; }

// Also changes an existing person's role and password, as the insert turns into an update when the
// name is taken. The slow hashing is done before the transaction opens, and the update and the
// removal of sessions take effect together.
void add_person(Database& db, const std::string& name, Role role, const std::string& password) {
  check_name(name);
  if (password.size() < 8) throw BadInput("a password has at least 8 characters");
  need_sodium();
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(hash, password.c_str(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    throw std::runtime_error("out of memory for a password hash");
  Transaction t(db);
  db.prepare(
        "INSERT INTO person (name, role, password_hash) VALUES (?, ?, ?) ON CONFLICT (name) DO UPDATE SET "
        "role = excluded.role, password_hash = excluded.password_hash")
      ->run(name, std::string(role_name(role)), std::string(hash));
  // A new password ends the sessions opened with the old one.
  db.prepare("DELETE FROM web_session WHERE person = ?")->run(name);
  t.commit();
}

std::optional<Person> check_password(Database& db, const std::string& name, const std::string& password) {
  need_sodium();
  auto q = db.prepare("SELECT role, password_hash FROM person WHERE name = ?");
  q->bind(1, name);
  const bool known = q->step();
  const std::string role = known ? q->text(0) : "", hash = known ? q->text(1) : stand_in_hash();
  // Both texts are already copied, so the statement can be released before the slow check.
  q->reset();
  // Runs even for an unknown name, and must stay ahead of the test below: returning earlier would
  // make unknown names answer faster.
  const bool right = crypto_pwhash_str_verify(hash.c_str(), password.c_str(), password.size()) == 0;
  if (!known || !right) return std::nullopt;
  return Person{name, role_named(role)};
}

std::string open_session(Database& db, const std::string& person) {
  const std::string id = new_secret();
  Transaction t(db);
  // Each login also clears out expired sessions, of everyone and not only this person.
  db.prepare("DELETE FROM web_session WHERE expires <= ?")->run(now());
  db.prepare("INSERT INTO web_session (id_hash, person, expires) VALUES (?, ?, ?)")
      ->run(id_hash(id_bytes(id)), person, now() + kSessionSeconds);
  t.commit();
  return id;
}

// The role is read from the person's row at each lookup, so a change of role applies from the next
// request on. A session counts as expired in the very second it ends, matching the deletion in
// open_session.
std::optional<Session> find_session(Database& db, const std::string& id) {
  const std::string bytes = id_bytes(id);
  if (bytes.empty()) return std::nullopt;
  auto q = db.prepare(
      "SELECT p.name, p.role FROM web_session s JOIN person p ON p.name = s.person WHERE s.id_hash = ? "
      "AND s.expires > ?");
  q->bind(1, id_hash(bytes));
  q->bind(2, now());
  if (!q->step()) return std::nullopt;
  return Session{{q->text(0), role_named(q->text(1))}, csrf_token(id)};
}

void close_session(Database& db, const std::string& id) {
  const std::string bytes = id_bytes(id);
  // A malformed id is ignored, and one that matches no session deletes nothing.
  if (!bytes.empty()) db.prepare("DELETE FROM web_session WHERE id_hash = ?")->run(id_hash(bytes));
}

// The secret is the key and the message is fixed, so the same secret always gives the same token.
std::string csrf_token(const std::string& secret) { return keyed_hash("form", secret); }

std::string new_secret() { return random_hex(kIdBytes); }

bool is_secret(const std::string& text) { return !id_bytes(text).empty(); }

bool csrf_matches(const std::string& secret, const std::string& token) {
  // Has to come first: keyed_hash throws on a key of the wrong size and hashes without a key when
  // it is empty.
  if (!is_secret(secret)) return false;
  const std::string expected = csrf_token(secret);
  // sodium_memcmp reads the full expected length from both sides, so the sizes must be equal
  // before it is called. Its running time does not depend on where the texts differ.
  return token.size() == expected.size() &&
         sodium_memcmp(token.data(), expected.data(), expected.size()) == 0;
}

// The text is twice as long as the number of bytes asked for.
std::string random_hex(size_t bytes) {
  need_sodium();
  std::string raw(bytes, '\0');
  randombytes_buf(raw.data(), raw.size());
  return hex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
}

}  // namespace rounds::web
