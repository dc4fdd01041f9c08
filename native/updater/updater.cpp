#include "updater/updater.hpp"

#include <malloc.h>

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

bool allowed_address(std::string_view url) {
  auto parts = net::parse_url(url);
  return parts && (parts->scheme == "https" || (parts->scheme == "http" && net::is_loopback_host(parts->host)));
}

Updater::Updater(Config config) : config_(std::move(config)) {}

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
  if (!order || *order <= 0) return json(nullptr);
  // Nothing is downloaded that could not be installed: after a system-wide install the program's folder
  // belongs to the system. Trying a file there is what counts (permissions, read-only mounts, root).
  auto folder = config_.executable.parent_path();
  if (!PackageFile::create(folder)) {
    auto why = "Talvenix " + release.version + " is out, but this copy in " + folder.string() +
               " cannot replace itself there. Update it the way you installed it.";
    return std::unexpected(Error::coded(kCannotReplaceCode, why));
  }

  std::lock_guard guard(lock_);
  auto rid = next_rid_++;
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
    release = it->second;
  }
  auto key = VORN_TRY(parse_public_key(config_.public_key));
  auto signature = VORN_TRY(parse_signature(release.signature));
  if (!allowed_address(release.url)) return fail("the release package address must be https");
  auto folder = config_.download_folder.empty() ? config_.executable.parent_path() : config_.download_folder;
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  auto file = VORN_TRY(PackageFile::create(folder));

  auto client = VORN_TRY(net::http_client());
  net::Request request;
  request.url = release.url;
  // No limit on the whole exchange (packages are large, links slow); only a stall ends it.
  request.limit = std::chrono::hours(24 * 30);
  net::Cancel cancel;
  auto head_arrived = std::make_shared<std::atomic<bool>>(false);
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
    auto chunk = VORN_TRY(reply->next_chunk(std::chrono::steady_clock::now() + config_.limits.stall));
    if (chunk.kind == net::Response::Chunk::End) break;
    if (chunk.kind == net::Response::Chunk::Waiting) return fail("the download stalled");
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(chunk.data.data()), chunk.data.size());
    VORN_CHECK(file.append(bytes));
    verifier.update(bytes);
    if (auto due = pacer.add(bytes.size(), ProgressPacer::Clock::now())) report(*due);
  }
  report(pacer.rest());
  if (progress) progress(json{{"event", "Finished"}});

  std::span<const std::uint8_t> whole;
  if (verifier.needs_whole_file()) whole = VORN_TRY(file.map_all());
  auto verified = verifier.finish(whole);
  // The mapping would keep the whole package resident until the install, hours later perhaps.
  file.unmap();
  VORN_CHECK(verified);  // on failure the file goes with `file`
  // Flushed while nobody waits: the install runs when the learner presses "Restart".
  VORN_CHECK(file.flush());

  std::lock_guard guard(lock_);
  auto bytes_rid = next_rid_++;
  downloads_.emplace(bytes_rid, std::make_shared<Downloaded>(std::move(file)));
  return bytes_rid;
}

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

std::optional<std::uint64_t> rid_arg(const json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

}  // namespace

void install(shell::Shell& shell, Runtime& runtime, Config config) {
  auto updater = std::make_shared<Updater>(std::move(config));
  // Each operation prepares on the event-loop thread the work it then does off it; the answer (or the
  // failure, which is logged too) comes from there.
  using Work = std::function<Result<json>()>;
  using Prepare = std::function<Work(shell::IpcRequest & request, const json& args)>;
  auto off_loop = [&runtime](Prepare prepare) -> shell::ServiceHandler {
    return [&runtime, prepare = std::move(prepare)](shell::IpcRequest& request, std::string_view operation,
                                                    shell::Resolver& resolve) {
      static const json empty = json::object();
      const json* payload = std::get_if<json>(&request.payload);
      auto work = prepare(request, payload && payload->is_object() ? *payload : empty);
      runtime.spawn_blocking([work = std::move(work), op = std::string(operation), resolve]() {
        auto answer = work();
        if (!answer) {
          log::warn(kTarget, "{} failed: {}", op, answer.error().message);
          return resolve(std::unexpected(answer.error()));
        }
        resolve(jsonx::dump(*answer));
      });
    };
  };
  shell.add_service(
      "updater",
      {{"check", off_loop([updater](auto&, auto&) -> Work { return [updater] { return updater->check(); }; })},
       {"download", off_loop([updater, &shell](shell::IpcRequest& request, const json& args) -> Work {
          std::shared_ptr<shell::Channel> channel;
          if (auto id = shell::channel_id(args.value("onEvent", json(nullptr))))
            channel = std::make_shared<shell::Channel>(shell, request.page, *id);
          return [updater, rid = rid_arg(args, "rid"), channel]() -> Result<json> {
            if (!rid) return fail("missing or invalid `rid`");
            auto bytes = updater->download(*rid, [&](const json& m) {
              if (channel) channel->send(m);
            });
            if (channel) channel->close();
            if (!bytes) return std::unexpected(bytes.error());
            return json(*bytes);
          };
        })},
       {"install", off_loop([updater](auto&, const json& args) -> Work {
          return [updater, update_rid = rid_arg(args, "updateRid"),
                  bytes_rid = rid_arg(args, "bytesRid")]() -> Result<json> {
            if (!update_rid || !bytes_rid) return fail("missing or invalid `updateRid` or `bytesRid`");
            VORN_CHECK(updater->install(*update_rid, *bytes_rid));
            return json(nullptr);
          };
        })}});
  shell.add_service("process", {{"restart", [updater](shell::IpcRequest&, std::string_view, shell::Resolver& resolve) {
                                   // Comes back only when the exec failed.
                                   auto restarted =
                                       restart(updater->config().executable, updater->config().command_line);
                                   resolve(std::unexpected(restarted.error()));
                                 }}});
}

}  // namespace vorn::updater
