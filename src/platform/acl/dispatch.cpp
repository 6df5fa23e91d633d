/*
 * Carries one page call from arrival to answer. admit_page_call classifies the page, checks the
 * invoke key and resolves grants, yielding no answer, a refusal or an Admission.
 * dispatch_admitted_call then splits the key with route_command_key and hands the call, with a
 * scope view built from its grants, to the facility or application handler. dispatch_page_call
 * runs the two in that order.
 */
#include "platform/acl/dispatch.h"

#include <cstdio>

namespace mirobe::acl {

namespace {

// Compares without an early exit so the time taken says nothing about the expected key.
bool same_key(std::string_view given, std::string_view expected) {
  // A length mismatch sets the difference up front, while the loop still runs over every given
  // byte and wraps the expected index with i % size. For given "abcd" against expected "ab", the
  // bytes compared are a,b,a,b, and the length flag alone makes the result false.
  unsigned char difference = given.size() == expected.size() ? 0 : 1;
  for (std::size_t i = 0; i < given.size(); ++i)
    difference |= static_cast<unsigned char>(given[i] ^ expected[i % (expected.empty() ? 1 : expected.size())]);
  // The result also requires a non-empty expected key, so with an empty expected key every call is
  // refused.
  return difference == 0 && !expected.empty();
}

bool is_exempt(std::string_view key, const PageOrigin& origin, const PermissionTable& table) {
  // Application commands from local pages pass without grants unless the table guards them; the
  // channel fetch key passes from any origin.
  if (!key.starts_with(PLUGIN_PREFIX) && origin.is_local() && !table.guard_app_commands) return true;
  return key == CHANNEL_FETCH_KEY;
}

}  // namespace

void write_to_standard_error(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(stderr);
}

CommandRoute route_command_key(std::string_view command_key) {
  // The returned views point into command_key, so its text must outlive the route;
  // "plugin:opener|open_url" gives facility "opener" and command "open_url".
  if (!command_key.starts_with(PLUGIN_PREFIX)) return CommandRoute{false, {}, command_key};
  std::string_view rest = command_key.substr(PLUGIN_PREFIX.size());
  const std::size_t bar = rest.find('|');
  // With no bar the whole rest is the facility and the command is empty.
  if (bar == std::string_view::npos) return CommandRoute{true, rest, {}};
  std::string_view command = rest.substr(bar + 1);
  // Text after a second bar is dropped: "plugin:a|b|c" routes to command "b".
  return CommandRoute{true, rest.substr(0, bar), command.substr(0, command.find('|'))};
}

AdmissionResult admit_page_call(const PermissionTable& table, const PageCall& call,
                                const PageBridgeSettings& settings) {
  // The origin is classified before the key check, and a wrong key yields NoAnswer, so the page
  // receives nothing at all.
  PageOrigin origin = classify_page_origin(call.page_address, settings.own_origin);
  if (!same_key(call.invoke_key, settings.invoke_key)) {
    if (settings.error_sink) settings.error_sink("page call refused: the invoke key did not match");
    return NoAnswer{};
  }
  auto grants = resolve_command_access(table, call.command_key, call.window_label, call.webview_label, origin);
  if (!grants && !is_exempt(call.command_key, origin, table))
    return CallAnswer(make_error("Command " + call.command_key + " not allowed by ACL"));
  // An exempt call that matched no grant proceeds with an empty grant list.
  return Admission{std::move(origin), grants ? std::move(*grants) : std::vector<CommandGrant>{}};
}

CallAnswer dispatch_admitted_call(const PermissionTable& table, const PageCall& call, const Admission& admitted,
                                  CommandHandlers& handlers) {
  const CommandRoute route = route_command_key(call.command_key);
  const std::string scope_name(route.is_facility ? route.facility : APP_SCOPE_NAME);
  const AdmittedCall command_call{call, admitted.origin, admitted.grants,
                                  ScopeAccess(table, scope_name, admitted.grants)};
  if (!route.is_facility) {
    if (auto answer = handlers.run_app_command(route.command, command_call)) return std::move(*answer);
    return CallAnswer(make_error("Command " + call.command_key + " not found"));
  }
  if (!handlers.has_facility(route.facility))
    return CallAnswer(make_error("plugin " + std::string(route.facility) + " not found"));
  if (auto answer = handlers.run_facility_command(route.facility, route.command, command_call))
    return std::move(*answer);
  return CallAnswer(make_error("Command " + std::string(route.command) + " not found"));
}

std::optional<CallAnswer> dispatch_page_call(const PermissionTable& table, const PageCall& call,
                                             const PageBridgeSettings& settings, CommandHandlers& handlers) {
  AdmissionResult admission = admit_page_call(table, call, settings);
  if (std::holds_alternative<NoAnswer>(admission)) return std::nullopt;
  if (auto* refusal = std::get_if<CallAnswer>(&admission)) return std::move(*refusal);
  return dispatch_admitted_call(table, call, std::get<Admission>(admission), handlers);
}

}  // namespace mirobe::acl
