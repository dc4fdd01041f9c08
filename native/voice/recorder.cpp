/*
 * Records sound as Opus in Ogg, kept in memory, with a GStreamer pipeline. Recorder hands out ids
 * and keeps one current Session at most; a new start closes the previous one first. Within a
 * Session, take_sample appends encoded bytes on a streaming thread, while a watcher thread reads
 * the bus, passes levels on, enforces the limit and notes the end; open and finish wait on
 * changed_ for that state. Both sinks are called on the watcher thread without lock_ held. A sink
 * must not close its own session, because the destructor joins that thread.
 */
#include "voice/recorder.hpp"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace vorn::voice {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kMime = "audio/ogg;codecs=opus";
// Speech needs far less than the encoder's default, and a minute must stay a small upload.
constexpr int kBitrate = 32000;
// How long the end of the stream may take to come through the encoder and the muxer.
constexpr auto kFinishTimeout = std::chrono::seconds(5);

template <class T>
struct GstUnref {
  void operator()(T* object) const { gst_object_unref(object); }
};
// A pipeline has to be in the NULL state before its last reference goes; the change also stops its
// streaming threads.
struct PipelineEnd {
  void operator()(GstElement* pipeline) const {
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
  }
};
struct MessageUnref {
  void operator()(GstMessage* message) const { gst_message_unref(message); }
};
struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using Pipeline = std::unique_ptr<GstElement, PipelineEnd>;
using MessagePtr = std::unique_ptr<GstMessage, MessageUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Runs once per process. A failure is kept, and later recordings get the same answer without
// another try.
Status init_gstreamer() {
  static std::once_flag once;
  static std::string failure;
  std::call_once(once, [] {
    GError* raw = nullptr;
    if (!gst_init_check(nullptr, nullptr, &raw)) {
      ErrorPtr error(raw);
      failure = "GStreamer could not start" + (error ? ": " + std::string(error->message) : std::string());
    }
  });
  if (!failure.empty()) return fail(failure);
  return ok();
}

// Whether a sound server answers where the recorder looks for one: PULSE_SERVER's socket, else the session's
// (PipeWire serves the same socket as PulseAudio). A server named by network address is taken as running.
bool sound_server_running() {
  std::string socket_path;
  if (const char* named = std::getenv("PULSE_SERVER"); named && *named) {
    std::string_view server(named);
    // "unix:/run/a" and "/run/a" both name a socket to ask, while "tcp:host" has no leading slash
    // and counts as running. Of several entries separated by spaces, only the first is asked.
    if (server.starts_with("unix:")) server.remove_prefix(5);
    if (!server.starts_with('/')) return true;
    socket_path = server.substr(0, server.find(' '));
  } else {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    socket_path =
        (runtime && *runtime ? std::string(runtime) : "/run/user/" + std::to_string(::getuid())) + "/pulse/native";
  }
  sockaddr_un address{};
  // sun_path must also hold the closing NUL, so a path as long as the array is already too long.
  if (socket_path.size() >= sizeof address.sun_path) return true;  // cannot ask: let the recorder's own word stand
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return true;
  bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return answered;
}

// What the user reads after "Microphone unavailable".
std::string unavailable_reason(const GError& error) {
  if (error.domain == GST_RESOURCE_ERROR) {
    if (error.code == GST_RESOURCE_ERROR_BUSY) return "the microphone is in use by another program";
    if (error.code == GST_RESOURCE_ERROR_NOT_AUTHORIZED) return "access to the microphone was refused";
  }
  // No permission or device setting helps there: the pages offer no settings for it.
  if (!sound_server_running())
    return Error::coded("no_sound_server", "no sound server (PulseAudio or PipeWire) is running").message;
  return "no microphone was found";
}

// The loudest channel's peak of a level message, as a linear amplitude.
std::optional<double> level_peak(GstMessage* message) {
  const GstStructure* s = gst_message_get_structure(message);
  if (!s || !gst_structure_has_name(s, "level")) return std::nullopt;
  const GValue* peaks = gst_structure_get_value(s, "peak");
  if (!peaks) return std::nullopt;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS  // the level element still posts a GValueArray
      auto* array = static_cast<GValueArray*>(g_value_get_boxed(peaks));
  double loudest = 0;
  for (guint i = 0; array && i < array->n_values; ++i) {
    double db = g_value_get_double(g_value_array_get_nth(array, i));
    // Turns decibels into amplitude: 0 dB gives 1, -20 dB gives 0.1, and silence at minus infinity
    // gives 0. Peaks above 0 dB are clamped to 1 at the end.
    loudest = std::max(loudest, std::pow(10.0, db / 20.0));
  }
  G_GNUC_END_IGNORE_DEPRECATIONS
  return std::clamp(loudest, 0.0, 1.0);
}

}  // namespace

// One running pipeline: the source into the encoder into memory, watched by a thread of its own.
class Session {
 public:
  Session(const RecorderOptions& options, LevelSink on_level, EndSink on_end)
      : options_(options), on_level_(std::move(on_level)), on_end_(std::move(on_end)) {}

  ~Session() {
    // The watcher uses the bus and the pipeline, so it is joined before either goes. It sees quit_
    // after one bus wait of at most 20 ms, plus any sink call under way. There is no thread to
    // join when open failed early.
    quit_ = true;
    if (watcher_.joinable()) watcher_.join();
    pipeline_.reset();  // its streaming threads end before the members they write to go
  }

  // Returns once the first level message has shown that sound flows, and fails on an error, an end
  // of the stream before any sound, or the timeout. The caller then drops the session, and the
  // destructor stops whatever was started.
  Status open() {
    VORN_CHECK(init_gstreamer());
    // The meter sits before the encoder because it measures raw audio. Its interval is in
    // nanoseconds, so 100 ms becomes 100000000. With sync=false the sink hands over encoded data
    // as soon as it is there instead of waiting for the clock.
    auto description = options_.source +
                       " ! audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=1"
                       " ! level name=meter post-messages=true interval=" +
                       std::to_string(std::chrono::nanoseconds(options_.level_interval).count()) +
                       " ! opusenc bitrate=" + std::to_string(kBitrate) + " ! oggmux ! appsink name=sink sync=false";
    GError* raw = nullptr;
    Pipeline pipeline(gst_parse_launch(description.c_str(), &raw));
    ErrorPtr error(raw);
    if (error || !pipeline) {
      if (error && error->domain == GST_PARSE_ERROR && error->code == GST_PARSE_ERROR_NO_SUCH_ELEMENT)
        return fail("voice recording needs GStreamer's base, good and PulseAudio plugins (" +
                    std::string(error->message) + ")");
      return fail("the recorder could not be set up" + (error ? ": " + std::string(error->message) : std::string()));
    }
    pipeline_ = std::move(pipeline);

    std::unique_ptr<GstElement, GstUnref<GstElement>> sink(gst_bin_get_by_name(GST_BIN(pipeline_.get()), "sink"));
    GstAppSinkCallbacks callbacks{};
    // GStreamer takes C callbacks, so the lambda captures nothing and gets the session through the
    // user pointer. The session must therefore outlive the pipeline.
    callbacks.new_sample = [](GstAppSink* appsink, gpointer self) {
      static_cast<Session*>(self)->take_sample(appsink);
      return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, this, nullptr);

    bus_.reset(gst_element_get_bus(pipeline_.get()));
    watcher_ = std::thread([this] { watch(); });
    gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);

    std::unique_lock guard(lock_);
    if (!changed_.wait_for(guard, options_.open_timeout, [&] { return started_ || ended_; }))
      return fail("the microphone did not start");
    // error_ is empty when the stream ended before any sound without an error message.
    if (!started_) return fail(error_.value_or("no microphone was found"));
    return ok();
  }

  // Ends the stream and waits for ended_, by which time the encoder and the muxer have passed on
  // their last data. After kFinishTimeout it returns whatever audio has arrived. If the recording
  // had already ended by itself, the wait is over at once.
  Recording finish() {
    {
      std::lock_guard guard(lock_);
      // Set before the end-of-stream event goes out, so that ended() knows the end was asked for
      // and does not call on_end_.
      finishing_ = true;
      if (!ended_ && !stopping_at_) stopping_at_ = Clock::now();
    }
    gst_element_send_event(pipeline_.get(), gst_event_new_eos());
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, kFinishTimeout, [&] { return ended_; });
    auto until = stopping_at_.value_or(Clock::now());
    // The length runs to the moment of the stop, not to the end of the draining: a start at 10.0 s
    // and a stop at 12.5 s give 2500 ms.
    return Recording{std::string(kMime), std::move(audio_),
                     std::chrono::duration_cast<std::chrono::milliseconds>(until - start_time_)};
  }

 private:
  void take_sample(GstAppSink* appsink) {
    GstSample* sample = gst_app_sink_pull_sample(appsink);
    if (!sample) return;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      // This runs on a streaming thread while finish may be taking audio_ on another.
      std::lock_guard guard(lock_);
      audio_.insert(audio_.end(), map.data, map.data + map.size);
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
  }

  void watch() {
    constexpr auto kTypes = static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS | GST_MESSAGE_ELEMENT);
    while (!quit_) {
      MessagePtr message(gst_bus_timed_pop_filtered(bus_.get(), 20 * GST_MSECOND, kTypes));
      if (message) handle(message.get());
      bool over_limit = false;
      {
        std::lock_guard guard(lock_);
        // Tested after each bus wait, so the limit is noticed slightly late, but stopping_at_ gets
        // the exact time: a limit of 60 s noticed at 60.015 s still gives a length of 60 s. Once
        // set, it also keeps this branch from running again.
        if (started_ && !ended_ && !stopping_at_ && Clock::now() - start_time_ >= options_.limit) {
          stopping_at_ = start_time_ + options_.limit;
          over_limit = true;
        }
      }
      // Sent with the lock released, because take_sample needs it to store the data still on its
      // way.
      if (over_limit) gst_element_send_event(pipeline_.get(), gst_event_new_eos());
    }
  }

  // An error and an end of stream can both arrive. Only the first counts, so on_end_ is called at
  // most once. It is not called for a failure before any sound, which is open()'s to report.
  void ended() {
    bool by_itself;
    {
      std::lock_guard guard(lock_);
      if (ended_) return;
      ended_ = true;
      by_itself = started_ && !finishing_;
      changed_.notify_all();
    }
    if (by_itself && on_end_) on_end_();
  }

  void handle(GstMessage* message) {
    switch (GST_MESSAGE_TYPE(message)) {
      case GST_MESSAGE_ELEMENT: {
        auto peak = level_peak(message);
        if (!peak) return;
        {
          std::lock_guard guard(lock_);
          if (!started_) {
            started_ = true;
            // The first report comes after one interval of sound.
            start_time_ = Clock::now() - options_.level_interval;
            changed_.notify_all();
          }
        }
        if (on_level_) on_level_(*peak);
        return;
      }
      case GST_MESSAGE_ERROR: {
        GError* raw = nullptr;
        gst_message_parse_error(message, &raw, nullptr);
        ErrorPtr error(raw);
        {
          std::lock_guard guard(lock_);
          // The reason is worked out only while no sound has come, since open() is what reads it.
          // A later error just ends the recording, and the audio so far stays for finish.
          if (!started_ && error) error_ = unavailable_reason(*error);
          if (!stopping_at_) stopping_at_ = Clock::now();
        }
        ended();
        return;
      }
      case GST_MESSAGE_EOS:
        ended();
        return;
      default:
        return;
    }
  }

  RecorderOptions options_;
  LevelSink on_level_;
  EndSink on_end_;

  std::mutex lock_;  // guards everything down to audio_
  std::condition_variable changed_;
  bool started_ = false;    // sound came through
  bool ended_ = false;      // the stream ended or failed
  bool finishing_ = false;  // a stop asked for the end
  std::optional<std::string> error_;
  Clock::time_point start_time_;
  std::optional<Clock::time_point> stopping_at_;
  std::vector<std::uint8_t> audio_;

  std::atomic<bool> quit_{false};
  std::unique_ptr<GstBus, GstUnref<GstBus>> bus_;
  std::thread watcher_;
  Pipeline pipeline_;
};

Recorder::Recorder(RecorderOptions options) : options_(std::move(options)) {}

Recorder::~Recorder() = default;

Result<std::uint64_t> Recorder::start(LevelSink on_level, EndSink on_end) {
  std::shared_ptr<Session> replaced;
  std::uint64_t id;
  {
    std::lock_guard guard(lock_);
    // Taken out under the lock but closed after it, since closing joins the watcher thread. The
    // old recording is gone even if the new one then fails to open.
    replaced = std::move(current_);
    id = next_id_++;
  }
  replaced.reset();  // the microphone is free before the new recording asks for it

  auto session = std::make_shared<Session>(options_, std::move(on_level), std::move(on_end));
  VORN_CHECK(session->open());
  // A start that got id 7 is the latest only while next_id_ is 8. The guard is declared after
  // session, so on a refusal the lock is released before the session is closed.
  std::lock_guard guard(lock_);
  // A newer start overtook this one while it opened: it keeps the microphone.
  if (next_id_ != id + 1) return fail("another recording started");
  current_ = std::move(session);
  return id;
}

// Hands the session over only to the id of the latest start, and only once: a second stop, or a
// cancel after a stop, finds current_ empty.
std::shared_ptr<Session> Recorder::take(std::uint64_t id) {
  std::lock_guard guard(lock_);
  if (next_id_ != id + 1 || !current_) return nullptr;
  return std::move(current_);
}

std::optional<Recording> Recorder::stop(std::uint64_t id) {
  auto session = take(id);
  if (!session) return std::nullopt;
  // take has released lock_ by now, so waiting for the end of the stream does not block other
  // calls on the recorder.
  return session->finish();
}

// Drops the session without asking for the end of the stream, so its audio is discarded. An
// outdated id does nothing.
void Recorder::cancel(std::uint64_t id) { take(id).reset(); }

}  // namespace vorn::voice
