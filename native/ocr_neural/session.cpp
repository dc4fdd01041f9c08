/*
 * Runs ONNX models through a library opened at run time, or answers with an error when the build
 * has no ONNX Runtime. load_runtime opens the library and sets up one environment with a shared
 * arena, and its outcome is kept per path under a lock. open_session takes that runtime, builds a
 * session object and hands it out only once init has succeeded. A run then wraps the caller's
 * input as a tensor, runs the model and copies the output into plain vectors, so no runtime object
 * reaches the caller.
 */
#include "ocr_neural/session.hpp"

#include <fmt/format.h>

#if VORN_HAVE_ONNXRUNTIME
#include <dlfcn.h>
#include <onnxruntime_c_api.h>

#include <map>
#include <mutex>
#endif

namespace vorn::ocr_neural {

#if !VORN_HAVE_ONNXRUNTIME

bool built_with_onnxruntime() { return false; }

Status load_library(const std::filesystem::path&) {
  return fail("this build has no neural OCR engine (ONNX Runtime's header was missing at build time)");
}

Result<std::unique_ptr<Session>> open_session(const std::filesystem::path&, std::string_view, const std::string&) {
  return fail("this build has no neural OCR engine (ONNX Runtime's header was missing at build time)");
}

#else

bool built_with_onnxruntime() { return true; }

namespace {

// Two plain pointers that own nothing, so copies are cheap. They stay valid in every session
// because neither the library nor the environment is ever released after a successful load.
struct Runtime {
  const OrtApi* api = nullptr;
  OrtEnv* env = nullptr;  // process-wide, like the library: never released
};

// The error text of a status, which is released.
std::string take_message(const OrtApi* api, OrtStatus* status) {
  std::string text = api->GetErrorMessage(status);
  api->ReleaseStatus(status);
  return text;
}

// The lock is held through the whole load: a second thread asking for the same path waits and
// finds the entry instead of creating another environment and arena. The key is the path as
// written, so two spellings of one file count as two libraries.
Result<Runtime> load_runtime(const std::filesystem::path& library) {
  static std::mutex lock;
  static std::map<std::filesystem::path, Result<Runtime>> loaded;
  std::lock_guard guard(lock);
  if (auto it = loaded.find(library); it != loaded.end()) return it->second;
  auto load = [&]() -> Result<Runtime> {
    // RTLD_LOCAL: its symbols stay out of everything else's way; it is never unloaded.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return fail(fmt::format("cannot load ONNX Runtime ({}): {}", library.string(), dlerror()));
    using GetApiBase = const OrtApiBase* (*)();
    auto get_base = reinterpret_cast<GetApiBase>(dlsym(handle, "OrtGetApiBase"));
    if (!get_base) return fail(fmt::format("{} is not ONNX Runtime (no OrtGetApiBase)", library.string()));
    const OrtApiBase* base = get_base();
    Runtime runtime;
    // GetApi answers null when the library is too old for the API version in the header used at
    // build time. That must be caught here, since every later call goes through this table.
    runtime.api = base ? base->GetApi(ORT_API_VERSION) : nullptr;
    if (!runtime.api)
      return fail(fmt::format("ONNX Runtime {} does not serve API version {}", base ? base->GetVersionString() : "?",
                              ORT_API_VERSION));
    if (OrtStatus* s = runtime.api->CreateEnv(ORT_LOGGING_LEVEL_ERROR, "talvenix", &runtime.env))
      return fail("ONNX Runtime: " + take_message(runtime.api, s));
    // One arena for every model, grown by what a run asks for: each session's own arena doubled its
    // chunks (16, 33, 67 MB for one detector pass) and kept them for the life of the process.
    const char* keys[] = {"arena_extend_strategy"};
    const size_t values[] = {1};  // grow by the size asked for, not the next power of two
    OrtArenaCfg* arena = nullptr;
    if (OrtStatus* s = runtime.api->CreateArenaCfgV2(keys, values, 1, &arena))
      return fail("ONNX Runtime: " + take_message(runtime.api, s));
    OrtMemoryInfo* memory = nullptr;
    OrtStatus* s = runtime.api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory);
    // The first failure is held in `s` while the memory info and the arena settings are released,
    // so both are freed on the error path as well. Registration is skipped when there is no memory
    // info to register with.
    if (!s) s = runtime.api->CreateAndRegisterAllocator(runtime.env, memory, arena);
    if (memory) runtime.api->ReleaseMemoryInfo(memory);
    runtime.api->ReleaseArenaCfg(arena);
    if (s) return fail("ONNX Runtime: " + take_message(runtime.api, s));
    return runtime;
  };
  return loaded.emplace(library, load()).first->second;
}

// Owns one runtime object. The release functions are fields of the OrtApi table, not linked
// symbols, so the type carries a pointer to the field and looks the function up through `api`.
// `ptr` is filled by passing its address to a create call; if it stays null, nothing is released.
// Copying is deleted because two owners would release the same object twice.
template <class T, void (*OrtApi::*Release)(T*)>
struct Handle {
  const OrtApi* api = nullptr;
  T* ptr = nullptr;
  Handle() = default;
  explicit Handle(const OrtApi* a) : api(a) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (ptr) (api->*Release)(ptr);
  }
};
using SessionHandle = Handle<OrtSession, &OrtApi::ReleaseSession>;
using OptionsHandle = Handle<OrtSessionOptions, &OrtApi::ReleaseSessionOptions>;
using ValueHandle = Handle<OrtValue, &OrtApi::ReleaseValue>;
using MemoryHandle = Handle<OrtMemoryInfo, &OrtApi::ReleaseMemoryInfo>;
using ShapeHandle = Handle<OrtTensorTypeAndShapeInfo, &OrtApi::ReleaseTensorTypeAndShapeInfo>;

class OrtSessionImpl final : public Session {
 public:
  OrtSessionImpl(const OrtApi* api, std::string name)
      : api_(api), session_(api), memory_(api), name_(std::move(name)) {}

  // Must succeed before run is called: it fills the session, the memory info and the two names
  // that run reads. The options are needed only until the session exists and are released on
  // return, whichever step ends it.
  Status init(const Runtime& runtime, std::string_view bytes) {
    OptionsHandle options(api_);
    VORN_CHECK(check(api_->CreateSessionOptions(&options.ptr)));
    VORN_CHECK(check(api_->SetIntraOpNumThreads(options.ptr, 2)));
    VORN_CHECK(check(api_->SetInterOpNumThreads(options.ptr, 1)));
    VORN_CHECK(check(api_->AddSessionConfigEntry(options.ptr, "session.intra_op.allow_spinning", "0")));
    VORN_CHECK(check(api_->AddSessionConfigEntry(options.ptr, "session.inter_op.allow_spinning", "0")));
    VORN_CHECK(check(api_->SetSessionGraphOptimizationLevel(options.ptr, ORT_ENABLE_ALL)));
    // Every picture and line gives the networks another input shape: a memory pattern kept per shape
    // made the process grow with each new one (all 38 benchmark screens: 745 MB peak, 641 MB without).
    VORN_CHECK(check(api_->DisableMemPattern(options.ptr)));
    // The process-wide arena above rather than one per model.
    VORN_CHECK(check(api_->AddSessionConfigEntry(options.ptr, "session.use_env_allocators", "1")));
    VORN_CHECK(
        check(api_->CreateSessionFromArray(runtime.env, bytes.data(), bytes.size(), options.ptr, &session_.ptr)));
    // Only describes CPU memory, so that run can wrap the caller's buffer.
    VORN_CHECK(check(api_->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory_.ptr)));
    OrtAllocator* allocator = nullptr;
    VORN_CHECK(check(api_->GetAllocatorWithDefaultOptions(&allocator)));
    // Only input 0 and output 0 are used. Each name is allocated by the runtime, so it is copied
    // into our string and then freed through the same allocator.
    for (auto [get, target] :
         {std::pair{api_->SessionGetInputName, &input_name_}, std::pair{api_->SessionGetOutputName, &output_name_}}) {
      char* text = nullptr;
      VORN_CHECK(check(get(session_.ptr, 0, allocator, &text)));
      *target = text;
      allocator->Free(allocator, text);
    }
    return ok();
  }

  // Everything written here is local and the members are only read, which is what lets several
  // threads share a session. `input` has to hold as many floats as `shape` multiplies out to, and
  // must stay alive until Run returns.
  Result<Tensor> run(std::span<const std::int64_t> shape, std::span<const float> input) const override {
    ValueHandle in(api_), out(api_);
    // The tensor only borrows the input; Run does not write to it.
    VORN_CHECK(check(api_->CreateTensorWithDataAsOrtValue(memory_.ptr, const_cast<float*>(input.data()),
                                                          input.size_bytes(), shape.data(), shape.size(),
                                                          ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &in.ptr)));
    const char* in_name = input_name_.c_str();
    const char* out_name = output_name_.c_str();
    const OrtValue* inputs[] = {in.ptr};
    // `out` goes in as null, so the runtime allocates the output itself, in whatever shape the
    // model produces.
    VORN_CHECK(check(api_->Run(session_.ptr, nullptr, &in_name, inputs, 1, &out_name, 1, &out.ptr)));
    ShapeHandle info(api_);
    VORN_CHECK(check(api_->GetTensorTypeAndShape(out.ptr, &info.ptr)));
    size_t rank = 0, count = 0;
    VORN_CHECK(check(api_->GetDimensionsCount(info.ptr, &rank)));
    Tensor result;
    // GetDimensions fills an array of the caller's size, hence the rank is asked for first.
    result.shape.resize(rank);
    VORN_CHECK(check(api_->GetDimensions(info.ptr, result.shape.data(), rank)));
    VORN_CHECK(check(api_->GetTensorShapeElementCount(info.ptr, &count)));
    float* data = nullptr;
    VORN_CHECK(check(api_->GetTensorMutableData(out.ptr, reinterpret_cast<void**>(&data))));
    // Copied out because the runtime's buffer goes away with `out` at the end of this call.
    result.data.assign(data, data + count);
    return result;
  }

 private:
  // A null status is success. Otherwise the message is prefixed with the model's name and the
  // status released, so a status must not be used again after passing through here.
  Status check(OrtStatus* status) const {
    if (!status) return ok();
    return fail(fmt::format("{}: {}", name_, take_message(api_, status)));
  }

  const OrtApi* api_;
  SessionHandle session_;
  MemoryHandle memory_;
  std::string name_, input_name_, output_name_;
};

}  // namespace

// Runs the load for its outcome alone; a later open_session with the same path finds the runtime
// ready.
Status load_library(const std::filesystem::path& library) {
  VORN_TRY(load_runtime(library));
  return ok();
}

Result<std::unique_ptr<Session>> open_session(const std::filesystem::path& library, std::string_view model_bytes,
                                              const std::string& model_name) {
  auto runtime = VORN_TRY(load_runtime(library));
  auto session = std::make_unique<OrtSessionImpl>(runtime.api, model_name);
  // If init fails, the unique_ptr destroys the half-built session, and the handles release just
  // what had been created.
  VORN_CHECK(session->init(runtime, model_bytes));
  return std::unique_ptr<Session>(std::move(session));
}

#endif

}  // namespace vorn::ocr_neural
