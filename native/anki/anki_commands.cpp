/*
 * Takes each command's arguments from the call and hands them to the AnkiConnect client or the
 * package reader; both package commands end in package_json, so a path and a raw body give the
 * same shape.
 */
#include "anki/anki_commands.hpp"

#include "anki/connect.hpp"
#include "anki/package_file.hpp"
#include "settings/settings_store.hpp"
#include "shell/app.hpp"
#include "shell/call.hpp"

namespace vorn::anki {

Result<shell::Reply> anki_connect(App& app, commands::Call& call) {
  // Read afresh on every call, so an edited address applies to the next request.
  auto address = app.states.settings.string("/anki/url").value_or(kDefaultConnectUrl);
  const json* params = call.arg("params");
  // An absent params is passed on as JSON null.
  return anki_connect_request(address, call.text("action"), params ? *params : json(nullptr));
}

Result<shell::Reply> anki_read_apkg(App&, commands::Call& call) {
  auto package = VORN_TRY(read_apkg_package(call.text("path")));
  return shell::JsonText{package_json(package)};
}

Result<shell::Reply> anki_read_apkg_bytes(App&, commands::Call& call) {
  // A payload of any other kind is refused before any parsing.
  const auto* bytes = std::get_if<shell::Bytes>(&call.request.payload);
  if (!bytes) return fail("expected raw package body");
  auto package = VORN_TRY(read_apkg_bytes(*bytes));
  return shell::JsonText{package_json(package)};
}

}  // namespace vorn::anki
