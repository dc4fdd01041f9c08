#pragma once
// The bodies of the Anki bridge's commands. All are asynchronous: the dispatcher runs them on the
// runtime's blocking pool, one task per call.
#include "core/result.hpp"
#include "shell/app.hpp"
#include "shell/ipc.hpp"

namespace vorn::commands {
struct Call;
}

namespace vorn::anki {

// `action` (text), `params` (optional JSON): AnkiConnect's `result`.
Result<shell::Reply> anki_connect(App& app, commands::Call& call);

// `path` (text): the package as {notes, decks, models}.
Result<shell::Reply> anki_read_apkg(App& app, commands::Call& call);

// The package's bytes as the raw body, from a page in a browser: as `anki_read_apkg`.
Result<shell::Reply> anki_read_apkg_bytes(App& app, commands::Call& call);

}  // namespace vorn::anki
