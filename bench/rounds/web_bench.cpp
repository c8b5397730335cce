// rounds serve under load: master data of METERS meters with one period read on the terminal B,
// then CLIENTS loopback clients for SECONDS seconds over the overview, district and meter pages
// while 5 terminals upload their 20,000-meter images at once (and once more: the repeat must
// change nothing). Reports latencies (p50, p99) per page, errors, and what the uploads stored;
// first the overview alone.
//
//   rounds_web_bench [--meters N] [--clients N] [--seconds N] DB...   DB: a SQLite file or postgresql://...
#include <httplib.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <thread>
#include "bench_data.h"
#include "people.h"
#include "rounds.h"
#include "server.h"
#include "typed_image.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using bench::district_number;

// Each upload takes a district of its own, so the master data needs at least 5 * 20,000 = 100,000
// meters.
constexpr int kUploads = 5;
// The same month as bench::period_name(1), in keeping with the 1 passed to fill_period.
constexpr const char* kPeriod = "2020-01";

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Samples from the client and upload threads, keyed by the kind of request. add takes the mutex;
// the report reads the maps without it, which is sound only once those threads are joined. A
// failed request counts in both maps, so its time is part of the percentiles.
struct Latencies {
  std::mutex mutex;
  std::map<std::string, std::vector<double>> by_kind;
  std::map<std::string, int> errors;
  void add(const std::string& kind, double ms, bool ok) {
    std::lock_guard lock(mutex);
    by_kind[kind].push_back(ms);
    if (!ok) ++errors[kind];
  }
};

// Takes its own copy, because it sorts. The index is p times the size, rounded down: of 50 values
// p50 is v[25] and p99 is v[49], the slowest. The min keeps p = 1 inside the vector, and no
// samples give 0.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Signs in as the person that run adds. The login form's token and the cookie that came with it go
// back together in the POST; the reply's cookie is the session. Each cookie is cut at the first
// semicolon, since a request carries only name=value without the attributes.
std::string session_cookie(httplib::Client& c) {
  const auto form = c.Get("/login");
  std::smatch m;
  std::regex_search(form->body, m, std::regex("name=\"csrf\" value=\"([0-9a-f]+)\""));
  const std::string login_cookie = form->get_header_value("Set-Cookie").substr(0, form->get_header_value("Set-Cookie").find(';'));
  const auto in = c.Post("/login", {{"Cookie", login_cookie}},
                         httplib::Params{{"csrf", m[1].str()}, {"name", "bench"}, {"password", "bench-password"}});
  const std::string set = in->get_header_value("Set-Cookie");
  return set.substr(0, set.find(';'));
}

// The token for the signed-in session, read from a form on the start page; the uploads send it
// along with the same cookie.
std::string csrf_of(httplib::Client& c, const std::string& cookie) {
  const auto page = c.Get("/", {{"Cookie", cookie}});
  std::smatch m;
  std::regex_search(page->body, m, std::regex("name=\"csrf\" value=\"([0-9a-f]+)\""));
  return m[1].str();
}

// The -1 for a query without a row stays distinct from a count of 0.
int64_t count(rounds::Database& db, const std::string& sql) {
  auto q = db.prepare(sql);
  return q->step() ? q->integer(0) : -1;
}

// One database from empty to report: fill it and type the images, start the server on it, time the
// overview alone, then run clients and uploads together, stop the server and count what was
// stored.
void run(const std::string& spec, int meters, int clients, int seconds, const fs::path& dir) {
  const bool postgres = spec.starts_with("postgres");
  const std::string backend = postgres ? "PostgreSQL" : "SQLite";
  // Outlives the block below, because the upload threads read these paths later.
  std::vector<std::string> images;
  {
    // This connection lives only in the block, so the preparation is over and its handle gone
    // before the server opens the same database.
    auto db = bench::fresh_database(spec);
    auto t = Clock::now();
    rounds::load(*db, {(dir / "tqk.csv").string(), (dir / "bxk.csv").string(), (dir / "dfk.csv").string()});
    bench::fill_period(*db, kPeriod, 1);
    if (postgres) db->execute("ANALYZE");
    std::fprintf(stderr, "%s: %d meters loaded and read in %.0f s\n", backend.c_str(), meters, ms_since(t) / 1000);
    // Terminal U1 gets district 0, U2 district 1 and so on. The plan row precedes the typing of
    // that terminal's image, whose end readings are each 100 above the start.
    for (int u = 0; u < kUploads; ++u) {
      const std::string terminal = "U" + std::to_string(u + 1);
      rounds::plan(*db, kPeriod, terminal, {district_number(u)});
      images.push_back((dir / (terminal + ".img")).string());
      test::type_readings(*db, kPeriod, terminal, images.back(),
                          [](const std::string&, int64_t start) { return start + 100; });
    }
    rounds::web::add_person(*db, "bench", rounds::web::Role::clerk, "bench-password");
  }
  rounds::web::Server server(spec);
  // Port 0 lets the system choose a free one; the clients need the number returned here.
  const int port = server.bind("127.0.0.1", 0);
  std::thread serving([&] { server.run(); });
  httplib::Client first("127.0.0.1", port);
  // Long enough that a slow reply under load is measured as latency instead of failing on the
  // client's timeout.
  first.set_read_timeout(300);
  const std::string cookie = session_cookie(first), csrf = csrf_of(first, cookie);
  const std::string overview = std::string("/period?p=") + kPeriod;

  // The overview alone: the first request, then 50 more.
  auto t = Clock::now();
  // Timed apart from the 50 that follow, so that a slow first request does not distort their
  // percentiles.
  first.Get(overview.c_str(), {{"Cookie", cookie}});
  const double first_ms = ms_since(t);
  std::vector<double> warm;
  for (int i = 0; i < 50; ++i) {
    t = Clock::now();
    first.Get(overview.c_str(), {{"Cookie", cookie}});
    warm.push_back(ms_since(t));
  }
  std::printf("%s, %d meters: overview first %.0f ms; then p50 %.2f ms, p99 %.2f ms\n",
              backend.c_str(), meters, first_ms, percentile(warm, 0.5), percentile(warm, 0.99));

  Latencies latencies;
  std::atomic<bool> stop{false};
  const int districts = meters / bench::kMetersPerDistrict;
  std::vector<std::thread> threads;
  // Each client sends its next request only after the last reply, so at most this many page
  // requests are open at once. The index i is captured by value because the loop changes it; what
  // is captured by reference lives until the joins below.
  for (int i = 0; i < clients; ++i)
    threads.emplace_back([&, i] {
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(300);
      c.set_keep_alive(true);  // as a browser does
      // Seeded by the client's index, so a client asks for the same sequence of pages in every run
      // with the same number of meters.
      std::mt19937 random{unsigned(i)};
      while (!stop) {
        std::string kind, path;
        switch (random() % 3) {
          case 0: kind = "overview", path = overview; break;
          case 1:
            kind = "district";
            path = std::string("/district?p=") + kPeriod + "&d=" + district_number(int(random() % unsigned(districts))) +
                   "&page=" + std::to_string(1 + random() % 200);
            break;
          // The accounts that write_master gives out: 1000000000 up to 1000000000 + meters - 1.
          default: kind = "meter", path = "/meter?a=" + std::to_string(1000000000 + random() % unsigned(meters));
        }
        const auto start = Clock::now();
        const auto r = c.Get(path.c_str(), {{"Cookie", cookie}});
        // r is false when no reply came, so it is tested before the status.
        latencies.add(kind, ms_since(start), r && r->status == 200);
      }
    });
  std::vector<std::thread> uploads;
  for (int u = 0; u < kUploads; ++u)
    uploads.emplace_back([&, u] {
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(300);
      // Read once, before the clock starts, so the latency holds no file reading.
      const std::string bytes = [&] {
        std::ifstream in(images[size_t(u)], std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
      }();
      for (int round = 0; round < 2; ++round) {
        // With 30 seconds the integer division gives 7. All first uploads start about 7 s in,
        // together; each repeat starts 7 s after its own first reply, so the repeats drift apart.
        std::this_thread::sleep_for(std::chrono::seconds(seconds / 4));
        const auto start = Clock::now();
        const auto r = c.Post("/collect", {{"Cookie", cookie}},
                              httplib::MultipartFormDataItems{{"p", kPeriod, "", ""},
                                                              {"csrf", csrf, "", ""},
                                                              {"image", bytes, "U.img", "application/octet-stream"}});
        const bool ok = r && r->status == 200;
        if (!ok) {
          const std::string said = r ? std::to_string(r->status) + " " + r->body.substr(r->body.find("<main>")) : "no reply";
          std::fprintf(stderr, "upload %d: %s\n", u + 1, said.c_str());
        }
        latencies.add(round == 0 ? "upload" : "upload again", ms_since(start), ok);
      }
    });
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  // Ends only the page clients, each after its current request. The uploads do not look at stop
  // and finish both rounds, so a run may last longer than the seconds given.
  stop = true;
  for (auto& th : threads) th.join();
  for (auto& th : uploads) th.join();
  // Only after the joins, so no request is cut off. The server's thread can be joined once run has
  // returned.
  server.stop();
  serving.join();

  std::printf("%s, %d clients for %d s:\n| page | requests | errors | p50 | p99 |\n|---|---|---|---|---|\n",
              backend.c_str(), clients, seconds);
  // errors[kind] adds a 0 for a kind that had no error, so latencies cannot be const here.
  for (const auto& [kind, ms] : latencies.by_kind)
    std::printf("| %s | %zu | %d | %.1f ms | %.1f ms |\n", kind.c_str(), ms.size(), latencies.errors[kind],
                percentile(ms, 0.5), percentile(ms, 0.99));
  auto db = rounds::open_database(spec, false);
  // The expected number counts each image once although it is sent twice, so a repeat that added
  // readings would show. The readings of terminal B do not match U%. The numbers are printed for
  // comparison and do not change the exit code.
  std::printf("stored: %lld readings of the uploading terminals (expected %d), %lld images, %lld collect records\n\n",
              (long long)count(*db, "SELECT COUNT(*) FROM reading WHERE terminal LIKE 'U%'"),
              kUploads * bench::kMetersPerDistrict, (long long)count(*db, "SELECT COUNT(*) FROM image"),
              (long long)count(*db, "SELECT COUNT(*) FROM audit WHERE kind = 'collect'"));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int meters = 1000000, clients = 50, seconds = 30;
  std::vector<std::string> dbs;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--meters" && i + 1 < argc) meters = std::stoi(argv[++i]);
    else if (a == "--clients" && i + 1 < argc) clients = std::stoi(argv[++i]);
    else if (a == "--seconds" && i + 1 < argc) seconds = std::stoi(argv[++i]);
    else dbs.push_back(a);
  }
  // 110,000 meters are refused for the remainder and 80,000 for having only four districts.
  if (dbs.empty() || meters < kUploads * bench::kMetersPerDistrict || meters % bench::kMetersPerDistrict) {
    std::fprintf(stderr, "usage: rounds_web_bench [--meters N (a multiple of %d, at least %d)] [--clients N] "
                         "[--seconds N] DB...\n", bench::kMetersPerDistrict, kUploads * bench::kMetersPerDistrict);
    return 2;
  }
  // The process id keeps the files of benches running at the same time apart.
  const fs::path dir = fs::temp_directory_path() / ("rounds_web_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  bench::write_master(dir, meters);
  // The databases share one set of CSV files and run in turn; an exception from one skips the
  // rest, and the directory is removed on either way out.
  try {
    for (const std::string& spec : dbs) run(spec, meters, clients, seconds, dir);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rounds_web_bench: %s\n", e.what());
    fs::remove_all(dir);
    return 1;
  }
  fs::remove_all(dir);
  return 0;
}
