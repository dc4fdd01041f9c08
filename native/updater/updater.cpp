/*
 * Finds, downloads, verifies and installs releases, and offers these steps to the main window's
 * page as shell operations. check keeps an offered release in updates_ under a new id; download
 * looks it up, streams the package to disk and through the verifier, and puts the verified file in
 * downloads_ under a second id; install uses up both ids and replaces the program. lock_ covers
 * the maps and the id counter and is not held during network or disk work. The operations run on
 * blocking threads through off_loop, except restart, which execs where it is called.
 */
#include "updater/updater.hpp"

#include <malloc.h>

#include <array>
#include <cstdlib>

#include "core/log.hpp"
#include "core/runtime.hpp"
#include "net/http.hpp"
#include "shell/shell.hpp"
#include "updater/minisign.hpp"
#include "updater/package_file.hpp"
#include "updater/progress.hpp"
#include "updater/restart.hpp"

#ifndef VORN_UPDATE_ENDPOINT
#define VORN_UPDATE_ENDPOINT ""
#endif
#ifndef VORN_UPDATE_PUBKEY
#define VORN_UPDATE_PUBKEY ""
#endif
#ifndef VORN_UPDATE_MACHINE
#define VORN_UPDATE_MACHINE "x86_64"
#endif

namespace vorn::updater {

namespace {

constexpr std::string_view kTarget = "vorn_lib::updater";

// A variable set to the empty string counts as unset, so it cannot blank out a build setting.
std::string env_or(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::string(value) : std::move(fallback);
}

}  // namespace

struct Updater::Downloaded {
  explicit Downloaded(PackageFile f) : file(std::move(f)) {}
  PackageFile file;
};

Config config_at_start() {
  Config config;
  config.endpoint = env_or("VORN_UPDATE_ENDPOINT", VORN_UPDATE_ENDPOINT);
  config.public_key = env_or("VORN_UPDATE_PUBKEY", VORN_UPDATE_PUBKEY);
  config.target = std::string("linux-") + VORN_UPDATE_MACHINE;
  config.current_version = VORN_VERSION;
  config.executable = own_executable();
  config.command_line = own_command_line();
  return config;
}

// A URL that does not parse is refused. The test is made on the configured endpoint and on the
// package address from the manifest, the latter once before the release is offered and again
// before it is fetched.
bool allowed_address(std::string_view url) {
  auto parts = net::parse_url(url);
  return parts && (parts->scheme == "https" || (parts->scheme == "http" && net::is_loopback_host(parts->host)));
}

Updater::Updater(Config config) : config_(std::move(config)) {}

// Answers null when there is nothing newer, and an error when the settings, the exchange or the
// program's folder stand in the way. A release gets an id, and so can be downloaded, only after
// all these tests have passed.
Result<json> Updater::check() {
  if (config_.public_key.empty() || config_.endpoint.empty())
    return std::unexpected(Error::coded(kNotSetUpCode, kNotSetUp));
  // Without a usable key nothing could be verified, so nothing is offered.
  VORN_TRY(parse_public_key(config_.public_key));
  if (!allowed_address(config_.endpoint)) return fail("the update endpoint must be https");
  auto client = VORN_TRY(net::http_client());
  net::Request request;
  request.url = config_.endpoint;
  request.limit = config_.limits.manifest;
  auto reply = VORN_TRY(client->send(std::move(request)));
  if (!reply.success())
    return fail("Could not fetch a valid release JSON from the remote: status " + std::to_string(reply.status()));
  auto body = VORN_TRY(reply.bytes());
  auto release = VORN_TRY(parse_manifest(body, config_.target));
  if (!allowed_address(release.url)) return fail("the release package address must be https");
  auto order = compare_versions(release.version, config_.current_version);
  // A version that cannot be ordered against the running one is treated like an equal or older
  // one: no update.
  if (!order || *order <= 0) return json(nullptr);
  // Nothing is downloaded that could not be installed: after a system-wide install the program's folder
  // belongs to the system. Trying a file there is what counts (permissions, read-only mounts, root).
  auto folder = config_.executable.parent_path();
  // The file made here is a temporary object, so it is deleted again as soon as the condition has
  // been evaluated.
  if (!PackageFile::create(folder)) {
    auto why = "Talvenix " + release.version + " is out, but this copy in " + folder.string() +
               " cannot replace itself there. Update it the way you installed it.";
    return std::unexpected(Error::coded(kCannotReplaceCode, why));
  }

  std::lock_guard guard(lock_);
  auto rid = next_rid_++;
  // Built before release is moved into the map, because the move leaves its strings with no
  // promised content.
  json handle{{"rid", rid},
              {"currentVersion", config_.current_version},
              {"version", release.version},
              {"date", release.pub_date},
              {"body", release.notes},
              {"rawJson", release.raw}};
  updates_.emplace(rid, std::move(release));
  return handle;
}

Result<std::uint64_t> Updater::download(std::uint64_t rid, const std::function<void(const json&)>& progress) {
  auto downloaded = fetch_and_verify(rid, progress);
  // The body's pieces were taken from the heaps of whichever runtime threads read the socket; glibc keeps
  // such freed pages in each thread's heap (megabytes per thread after a large package) rather than
  // returning them, so they are handed back once the transfer is over.
  ::malloc_trim(0);
  return downloaded;
}

Result<std::uint64_t> Updater::fetch_and_verify(std::uint64_t rid, const std::function<void(const json&)>& progress) {
  Release release;
  {
    std::lock_guard guard(lock_);
    auto it = updates_.find(rid);
    if (it == updates_.end()) return fail("no such update");
    // Copied so that lock_ is free during a long download and other calls can use the maps.
    release = it->second;
  }
  // The key and the signature are parsed before the package is requested, so a malformed one costs
  // no download.
  auto key = VORN_TRY(parse_public_key(config_.public_key));
  auto signature = VORN_TRY(parse_signature(release.signature));
  if (!allowed_address(release.url)) return fail("the release package address must be https");
  auto folder = config_.download_folder.empty() ? config_.executable.parent_path() : config_.download_folder;
  std::error_code made;
  // The error is not looked at here: if the folder is still missing, PackageFile::create fails and
  // reports it.
  std::filesystem::create_directories(folder, made);
  // From here on an early return destroys file, which deletes the partial package.
  auto file = VORN_TRY(PackageFile::create(folder));

  auto client = VORN_TRY(net::http_client());
  net::Request request;
  request.url = release.url;
  // No limit on the whole exchange (packages are large, links slow); only a stall ends it.
  request.limit = std::chrono::hours(24 * 30);
  net::Cancel cancel;
  // The timer can fire after this function has returned, so the flag is shared instead of being a
  // local captured by reference.
  auto head_arrived = std::make_shared<std::atomic<bool>>(false);
  // Bounds the wait for the head of the reply. Once send has returned, the timer finds the flag
  // set and does nothing, and the deadlines given to next_chunk take over.
  runtime().after(config_.limits.stall, [cancel, head_arrived] {
    if (!*head_arrived) cancel.cancel();
  });
  auto reply = client->send(std::move(request), cancel);
  *head_arrived = true;
  if (!reply) return std::unexpected(reply.error());
  if (!reply->success())
    return fail("the release package could not be downloaded: status " + std::to_string(reply->status()));

  json length = nullptr;
  if (auto text = reply->header("content-length")) {
    char* end = nullptr;
    // Only a header that is a number to its last character counts: "12x" stops at the x and leaves
    // contentLength null, as a missing header does.
    auto n = std::strtoull(text->c_str(), &end, 10);
    if (end && *end == '\0' && !text->empty()) length = n;
  }
  if (progress) progress(json{{"event", "Started"}, {"data", {{"contentLength", length}}}});

  auto report = [&](std::uint64_t bytes) {
    if (progress && bytes > 0) progress(json{{"event", "Progress"}, {"data", {{"chunkLength", bytes}}}});
  };
  Verifier verifier(key, signature);
  ProgressPacer pacer;
  while (true) {
    // The deadline is renewed for each chunk, so with a stall limit of 60 seconds a slow transfer
    // may run for hours as long as no single wait lasts that long.
    auto chunk = VORN_TRY(reply->next_chunk(std::chrono::steady_clock::now() + config_.limits.stall));
    if (chunk.kind == net::Response::Chunk::End) break;
    if (chunk.kind == net::Response::Chunk::Waiting) return fail("the download stalled");
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(chunk.data.data()), chunk.data.size());
    VORN_CHECK(file.append(bytes));
    verifier.update(bytes);
    // With pieces of 1000 bytes at 0, 50 and 200 ms and a spacing of 200 ms, the first reports
    // 1000, the second nothing and the third 2000.
    if (auto due = pacer.add(bytes.size(), ProgressPacer::Clock::now())) report(*due);
  }
  // Reports what arrived since the last message, so the chunk lengths add up to the whole body
  // before Finished.
  report(pacer.rest());
  // Finished says that the body has arrived; the signature is checked after it, so the download
  // can still fail.
  if (progress) progress(json{{"event", "Finished"}});

  std::span<const std::uint8_t> whole;
  // The span points into the file's mapping, so finish has to run before unmap.
  if (verifier.needs_whole_file()) whole = VORN_TRY(file.map_all());
  auto verified = verifier.finish(whole);
  // The mapping would keep the whole package resident until the install, hours later perhaps.
  file.unmap();
  VORN_CHECK(verified);  // on failure the file goes with `file`
  // Flushed while nobody waits: the install runs when the learner presses "Restart".
  VORN_CHECK(file.flush());

  std::lock_guard guard(lock_);
  auto bytes_rid = next_rid_++;
  // Only a verified and flushed package gets an id, so install cannot be handed one that failed
  // the check.
  downloads_.emplace(bytes_rid, std::make_shared<Downloaded>(std::move(file)));
  return bytes_rid;
}

// Both entries are erased under the lock before the file is touched, so two calls cannot install
// the same package. After a failed install the ids are unknown, and the page has to check and
// download again.
Status Updater::install(std::uint64_t update_rid, std::uint64_t bytes_rid) {
  std::shared_ptr<Downloaded> downloaded;
  {
    std::lock_guard guard(lock_);
    auto update = updates_.find(update_rid);
    auto bytes = downloads_.find(bytes_rid);
    if (update == updates_.end() || bytes == downloads_.end()) return fail("no such downloaded update");
    downloaded = bytes->second;
    downloads_.erase(bytes);
    updates_.erase(update);
  }
  VORN_CHECK(std::move(downloaded->file).install_over(config_.executable));
  log::info(kTarget, "installed the update over {}", config_.executable.string());
  return ok();
}

namespace {

// What the operations need: the updater, the runtime whose threads do the slow work, and the shell
// whose pages hear a download's progress.
struct Served {
  std::shared_ptr<Updater> updater;
  // The runtime and the shell are held by reference, so both must outlive this service and the
  // work it has started.
  Runtime& runtime;
  shell::Shell& shell;
};

bool is_channel(const json& value) { return shell::channel_id(value).has_value(); }

// Each operation prepares on the event-loop thread the work it then does off it; the answer (or the
// failure, which is logged too) comes from there.
using Work = std::function<Result<json>()>;

// Prepare is a template argument so that each operation becomes a plain function, which fits the
// constexpr table below.
template <Work (*Prepare)(Served& served, shell::ServiceCall& call)>
void off_loop(shell::ServiceCall& call) {
  auto& served = call.server_as<Served>();
  // Prepare runs while the captures are built, still on the calling thread, because call is only a
  // reference. The operation's name and resolve are copied for the same reason.
  served.runtime.spawn_blocking(
      [work = Prepare(served, call), op = std::string(call.operation), resolve = call.resolve]() {
        auto answer = work();
        if (!answer) {
          log::warn(kTarget, "{} failed: {}", op, answer.error().message);
          return resolve(std::unexpected(answer.error()));
        }
        resolve(jsonx::dump(*answer));
      });
}

Work check(Served& served, shell::ServiceCall&) {
  return [updater = served.updater] { return updater->check(); };
}

Work download(Served& served, shell::ServiceCall& call) {
  // The dereference relies on onEvent having passed is_channel, as kDownload demands.
  auto channel =
      std::make_shared<shell::Channel>(served.shell, call.request.page, *shell::channel_id(call.args["onEvent"]));
  return [updater = served.updater, rid = call.args["rid"].get<std::uint64_t>(), channel]() -> Result<json> {
    auto bytes = updater->download(rid, [&](const json& m) { channel->send(m); });
    // Closed after a failure too, and before the answer is resolved.
    channel->close();
    if (!bytes) return std::unexpected(bytes.error());
    return json(*bytes);
  };
}

Work install_update(Served& served, shell::ServiceCall& call) {
  return [updater = served.updater, update_rid = call.args["updateRid"].get<std::uint64_t>(),
          bytes_rid = call.args["bytesRid"].get<std::uint64_t>()]() -> Result<json> {
    VORN_CHECK(updater->install(update_rid, bytes_rid));
    return json(nullptr);
  };
}

// Not run through off_loop. When the exec works this image is gone and no answer is sent, so the
// call is resolved only with a failure.
void restart_program(shell::ServiceCall& call) {
  const auto& config = call.server_as<Served>().updater->config();
  // Comes back only when the exec failed.
  auto restarted = restart(config.executable, config.command_line);
  call.resolve(std::unexpected(restarted.error()));
}

constexpr shell::Windows Main = shell::Windows::MainOnly;
constexpr std::array<shell::Member, 0> kNone{};
constexpr std::array kDownload{shell::Member{"onEvent", "Channel<DownloadEvent>", false, is_channel},
                               shell::Member{"rid", "number", false, shell::is_unsigned}};
constexpr std::string_view kRids = "missing or invalid `updateRid` or `bytesRid`";
constexpr std::array kInstall{shell::Member{"updateRid", "number", false, shell::is_unsigned, kRids},
                              shell::Member{"bytesRid", "number", false, shell::is_unsigned, kRids}};

constexpr shell::ServiceOperation kOperations[] = {
    {"plugin:process|restart", Main, kNone, "null", restart_program},
    {"plugin:updater|check", Main, kNone, "UpdateHandle | null", off_loop<check>},
    {"plugin:updater|download", Main, kDownload, "number", off_loop<download>},
    {"plugin:updater|install", Main, kInstall, "null", off_loop<install_update>},
};

}  // namespace

std::span<const shell::ServiceOperation> service_operations() { return kOperations; }

void install(shell::Shell& shell, Runtime& runtime, Config config) {
  auto served = std::make_shared<Served>(Served{std::make_shared<Updater>(std::move(config)), runtime, shell});
  shell.add_service(kOperations, std::move(served));
}

}  // namespace vorn::updater
