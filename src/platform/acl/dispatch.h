// The window shell's handling of one page call: origin, invoke key, table lookup, exemptions,
// refusal and routing to the facility that owns the command.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/acl/access.h"
#include "platform/acl/scope_access.h"

namespace mirobe::acl {

// The window shell's internal channel facility; its fetch command passes without a grant.
inline constexpr std::string_view CHANNEL_FACILITY = "__channel__";
inline constexpr std::string_view CHANNEL_FETCH_KEY = "plugin:__channel__|fetch";
inline constexpr std::string_view PLUGIN_PREFIX = "plugin:";

// One call as the window shell receives it. The page gives the key, the arguments and the invoke
// key; the engine gives the page's address; the shell knows the web view and its window.
struct PageCall {
  std::string command_key;
  JsonValue arguments;
  std::string invoke_key;
  std::string page_address;
  std::string window_label;
  std::string webview_label;
};

// A value for the page, or an error whose description is the page's error value.
using CallAnswer = Result<JsonValue>;

// What a command receives once the call is admitted.
struct AdmittedCall {
  const PageCall& call;
  const PageOrigin& origin;
  const std::vector<CommandGrant>& grants;  // the grants of the table lookup (empty when exempt)
  ScopeAccess scopes;
};

// The facilities registered with the window shell, as the dispatcher reaches them.
class CommandHandlers {
 public:
  virtual ~CommandHandlers() = default;
  virtual bool has_facility(std::string_view name) const = 0;
  // The answer of the facility's command; nothing when the facility has no such command.
  virtual std::optional<CallAnswer> run_facility_command(std::string_view facility, std::string_view command,
                                                         const AdmittedCall& call) = 0;
  // The application's own command handler; nothing when it has no such command (or none at all).
  virtual std::optional<CallAnswer> run_app_command(std::string_view /*name*/, const AdmittedCall& /*call*/) {
    return std::nullopt;
  }
};

using ErrorSink = std::function<void(std::string_view line)>;
// Writes the line and a line break to the standard error stream.
void write_to_standard_error(std::string_view line);

struct PageBridgeSettings {
  OwnOriginSettings own_origin;
  std::string invoke_key;  // made once per run
  ErrorSink error_sink = write_to_standard_error;
};

// Where an admitted key goes: a facility's command (split at "|"), or an application command.
struct CommandRoute {
  bool is_facility = false;
  std::string_view facility;  // empty for an application command
  std::string_view command;   // the command name, or the whole key for an application command
};
CommandRoute route_command_key(std::string_view command_key);

// Classifies the page's origin, checks the invoke key, then looks up the grants of the command for
// the window, web view and origin. Nothing when the invoke key is wrong (after one line to the
// error sink, without the expected key); "Command <key> not allowed by ACL" when no grant allows
// it and it is not exempt; otherwise the admitted call's origin and grants.
struct Admission {
  PageOrigin origin;
  std::vector<CommandGrant> grants;
};
struct NoAnswer {};
using AdmissionResult = std::variant<NoAnswer, CallAnswer, Admission>;
AdmissionResult admit_page_call(const PermissionTable& table, const PageCall& call, const PageBridgeSettings& settings);

// Routes an admitted call to its facility's or the application's command with the scope of its
// grants; "plugin <name> not found" and "Command <name> not found" answer what no handler knows.
CallAnswer dispatch_admitted_call(const PermissionTable& table, const PageCall& call, const Admission& admission,
                                  CommandHandlers& handlers);

// Admits the call, then dispatches it as above. Nothing means the call gets no answer at all.
std::optional<CallAnswer> dispatch_page_call(const PermissionTable& table, const PageCall& call,
                                             const PageBridgeSettings& settings, CommandHandlers& handlers);

}  // namespace mirobe::acl
