// What the forms do: collect an uploaded image, decide a conflict, plan.
#include <httplib.h>
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include "audit.h"
#include "handlers.h"
#include "html.h"

namespace rounds::web {

namespace {

// Rows listed on the page after a collect; the counts above them cover every reading.
constexpr int64_t kReadingsShown = 200;

// The upload's bytes in a file of its own in the temporary folder, removed when done. The only
// file a request's content reaches; its name comes from the system, never from the request.
class Upload {
 public:
  explicit Upload(const std::string& bytes) {
    // mkstemp replaces the six X's in path_ itself, so path_ then holds the name of the file
    // really made.
    path_ = (std::filesystem::temp_directory_path() / "rounds-upload-XXXXXX").string();
    const int fd = mkstemp(path_.data());
    if (fd < 0) throw std::runtime_error("cannot make a temporary file for an upload");
    size_t done = 0;
    while (done < bytes.size()) {
      // write may take fewer bytes than asked, so the loop goes on from done; an error or 0 ends
      // it, and the size check below reports it.
      const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    close(fd);
    if (done != bytes.size()) {
      // A constructor that throws gets no destructor call, so the file is removed here.
      std::remove(path_.c_str());
      throw std::runtime_error("cannot write an upload's temporary file");
    }
  }
  ~Upload() { std::remove(path_.c_str()); }
  // Two copies would share one path, and the first destroyed would remove the file under the
  // other.
  Upload(const Upload&) = delete;
  Upload& operator=(const Upload&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The search resumes after the inserted text, so a replacement that contains what is not replaced
// again. what must not be empty, or the loop would find it at every position.
std::string replaced(std::string text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

}  // namespace

// The temporary file's path links the steps: collect reads the image there, and collected finds by
// the same path the readings it brought. No rows is taken as an image collected before, which gets
// a message but no audit record.
void collect_upload(App& app, const Context& c, const httplib::Request& request, httplib::Response& response) {
  const std::string period = period_of(request);
  // A form sent with no file chosen still has the part, with an empty filename.
  if (!request.has_file("image") || request.get_file_value("image").filename.empty())
    throw Refusal{400, c.w("choose a terminal's image to collect")};
  const httplib::MultipartFormData file = request.get_file_value("image");
  // The browser's name for the file, cut to 100 bytes, serves messages and the audit only.
  const std::string name = "\"" + file.filename.substr(0, 100) + "\"";
  const Upload upload(file.content);
  auto db = app.pool.borrow();
  Summary summary;
  try {
    summary = collect(*db, period, {upload.path()});
  } catch (const BadInput& e) {
    // Errors name the temporary path, which means nothing to the clerk: a text ending in "no
    // tqk.dbf in its store" begins with the uploaded name instead.
    throw BadInput(replaced(e.what(), upload.path(), name) + " (" + c.w("nothing was collected") + ")");
  }
  const Rows brought = collected(*db, upload.path());
  // Cell 4 is the terminal, the subject of the audit record.
  if (!brought.cells.empty())
    record(*db, c.session.person.name, "collect", period, brought.cells[0][4], summary + " (uploaded " + name + ")");
  size_t flagged = 0, in_conflict = 0;
  for (const auto& row : brought.cells) {
    flagged += !row[7].empty();
    in_conflict += !row[8].empty();
  }
  Rows shown = brought;
  // Cut after counting: of 500 readings the page counts 500 and lists 200. Those flagged or in
  // conflict come first, so they are the last to be dropped.
  if (int64_t(shown.cells.size()) > kReadingsShown) shown.cells.resize(size_t(kReadingsShown));
  std::ostringstream body;
  body << "<p class=\"message\">" << escape(brought.cells.empty() ? c.w("the image was collected before: nothing changed")
                                                                  : summary) << "</p>";
  if (!brought.cells.empty())
    body << "<p>" << c.w("readings") << " " << brought.cells.size() << " · " << c.w("flagged") << " " << flagged
         << " · " << c.w("conflicts") << " " << in_conflict << "</p>"
         << table(c, shown, {"district", "box", "account", "meter", "terminal", "end", "consumption", "flags"},
                  [&](const std::vector<std::string>& row, size_t column) -> std::string {
                    if (column == 2) return "<a href=\"/meter?a=" + url_value(row[2]) + "\">" + escape(row[2]) + "</a>";
                    if (column != 7) return "";
                    // Cell 8, the conflict mark, has no heading of its own and is shown in front
                    // of the flags.
                    return (row[8].empty() ? "" : std::string("<span class=\"conflict\">") + c.w("conflict") + "</span> ") +
                           "<span class=\"flag\">" + escape(row[7]) + "</span>";
                  });
  body << "<p><a href=\"/period?p=" << url_value(period) << "\">" << c.w("round") << " " << escape(period) << "</a></p>";
  response.set_content(page(c, c.w("collected") + (" · " + period), body.str()), "text/html; charset=utf-8");
}

void resolve_action(App& app, const Context& c, const httplib::Request& request, httplib::Response& response) {
  const std::string period = period_of(request);
  // The person comes from the session, not from the form. resolve itself records who decided, so
  // there is no record call here as in plan_action.
  resolve(*app.pool.borrow(), period, field(request, "account"), field(request, "meter"), field(request, "terminal"),
          field(request, "reason"), c.session.person.name);
  // The browser follows with a GET, so reloading the page does not send the decision again.
  see_other(response, "/conflicts?p=" + url_value(period));
}

void plan_action(App& app, const Context& c, const httplib::Request& request, httplib::Response& response) {
  const std::string period = period_of(request), terminal = field(request, "terminal");
  std::vector<std::string> districts;
  // Commas become blanks and the text is split at white space: "12, 15 18" gives 12, 15 and 18.
  std::istringstream words(replaced(field(request, "districts"), ",", " "));
  for (std::string d; words >> d;) districts.push_back(d);
  auto db = app.pool.borrow();
  const Summary done = plan(*db, period, terminal, districts);
  // Reached only when plan succeeded; if it throws, neither the record nor the redirect happens.
  record(*db, c.session.person.name, "plan", period, terminal, done);
  see_other(response, "/period?p=" + url_value(period));
}

}  // namespace rounds::web
