// The people who use the back office in a browser, and their sessions. Passwords are kept as
// Argon2id hashes; a session is known to the browser by a random 256-bit id and to the database
// only by that id's hash.
#pragma once
#include <optional>
#include <string>
#include "db.h"

namespace rounds::web {

// Clerks view, collect and download; supervisors also plan and decide conflicts.
enum class Role { clerk, supervisor };

struct Person {
  std::string name;
  Role role;
};

// "clerk" or "supervisor", or BadInput.
Role role_named(const std::string& role);
const char* role_name(Role role);

// Adds a person, or gives a known one a new password and role.
void add_person(Database& db, const std::string& name, Role role, const std::string& password);
// The person, when the name and password are theirs.
std::optional<Person> check_password(Database& db, const std::string& name, const std::string& password);

// How long a session lasts from its login: a working day.
inline constexpr int kSessionSeconds = 8 * 3600;

struct Session {
  Person person;
  std::string csrf;  // the token every form of the session carries
};

// A new session for the person: the id for the browser's cookie.
std::string open_session(Database& db, const std::string& person);
// The session of a cookie's id, while it has not expired.
std::optional<Session> find_session(Database& db, const std::string& id);
void close_session(Database& db, const std::string& id);

// A form's token for a secret the browser holds in a cookie (new_secret's): the secret's keyed
// hash, so a page can show it without showing the secret.
std::string csrf_token(const std::string& secret);
// Whether a token sent with a form is the one of the secret, compared in constant time.
bool csrf_matches(const std::string& secret, const std::string& token);
// A new 256-bit secret for a cookie, as hex.
std::string new_secret();
// Whether a text is such a secret (a cookie sent back may be anything).
bool is_secret(const std::string& text);
// Random bytes as hex, from the system's secure source.
std::string random_hex(size_t bytes);

}  // namespace rounds::web
