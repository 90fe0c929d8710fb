// Text functions of the SDK.
#include <kq_api.h>
#include <kq_api_port.h>

#include <array>
#include <string_view>
#include <utility>

namespace {

// Turns numeric codes into constant strings. Each list of (value, text) pairs is folded by the
// compiler into a table indexed by the value, and each exported function does one lookup in its
// own table. Nothing changes at run time, so there is no call order to keep. A code without a text
// gets the fallback of its table, and callers get a pointer to static text that they must not
// free.
struct Name {
    int value;
    std::string_view text;
};

// A lookup table indexed by value, built at compile time from (value, text)
// pairs; values without a pair answer the fallback.
template <size_t N, size_t Max>
struct TextTable {
    // Slots start as null, which marks a value without a text. The extra slot is there because Max
    // itself is a valid index.
    std::array<const char *, Max + 1> by_value{};
    const char *fallback;
    constexpr TextTable(const std::array<Name, N> &names, const char *fb) : fallback(fb)
    {
        // The values are not range-checked here, but the tables are constexpr: a pair whose value
        // is negative or above Max stops the build instead of writing outside the array. If two
        // pairs share a value, the later text wins. Storing data() alone drops the length, so the
        // texts must be null-terminated, as string literals are.
        for (const Name &n : names)
            by_value[static_cast<size_t>(n.value)] = n.text.data();
    }
    const char *operator()(int v) const
    {
        // Both bounds are tested before the array is read. With Max 2 there are slots 0 to 2: 3
        // and -1 give null here and so the fallback, just as an empty slot does.
        const char *t = v >= 0 && static_cast<size_t>(v) <= Max ? by_value[static_cast<size_t>(v)] : nullptr;
        return t ? t : fallback;
    }
};

// The size must equal the number of pairs. With 41 here and 40 pairs, the last element would be
// value 0 with a null text, and being stored last it would wipe the text of code 0. Too many pairs
// do not compile.
constexpr std::array<Name, 40> kStatus{{
    {KQ_STATUS_SUCCESS, "Success"},
    {KQ_STATUS_ERROR, "Internal error"},
    {KQ_STATUS_NO_MEMORY, "Out of memory"},
    {KQ_STATUS_NOT_INITIALIZED, "SDK not initialised"},
    {KQ_STATUS_BAD_STATE, "Object in wrong state"},
    {KQ_STATUS_NO_RESOURCES, "No resources left"},
    {KQ_STATUS_TIMEOUT, "Operation timed out"},
    {KQ_STATUS_MSG_TOO_LONG, "Message too long"},
    {KQ_STATUS_DEVICE_ERROR, "Device access failed"},
    {KQ_STATUS_COMM_ERROR, "Internal communication failed"},
    {KQ_STATUS_CMD_UNSUPPORTED, "Command not supported"},
    {KQ_STATUS_INVALID_HANDLE, "Invalid handle"},
    {KQ_STATUS_PARAM_NULL, "Missing parameter"},
    {KQ_STATUS_PARAM_ERROR, "Invalid parameter"},
    {KQ_STATUS_PARAM_RANGE, "Parameter out of range"},
    {KQ_STATUS_INVALID_SWID, "Invalid switch partition"},
    {KQ_STATUS_INVALID_DEVICE, "Invalid device"},
    {KQ_STATUS_INVALID_PORT, "Invalid port"},
    {KQ_STATUS_DRIVER_ERROR, "Driver call failed"},
    {KQ_STATUS_BUSY, "Resource busy"},
    {KQ_STATUS_NOT_EMPTY, "Object not empty"},
    {KQ_STATUS_ENTRY_NOT_FOUND, "Entry not found"},
    {KQ_STATUS_ENTRY_ALREADY_EXISTS, "Entry already exists"},
    {KQ_STATUS_ENTRY_NOT_BOUND, "Entry not bound"},
    {KQ_STATUS_ENTRY_ALREADY_BOUND, "Entry already bound"},
    {KQ_STATUS_WRONG_TYPE, "Object of another type"},
    {KQ_STATUS_NOT_PERMITTED, "Operation not permitted"},
    {KQ_STATUS_NOT_CONFIGURED, "Not configured"},
    {KQ_STATUS_CHANNEL_CLOSED, "Channel closed"},
    {KQ_STATUS_RESOURCE_IN_USE, "Resource in use"},
    {KQ_STATUS_ALREADY_REGISTERED, "Already registered"},
    {KQ_STATUS_ALREADY_INITIALIZED, "Already initialised"},
    {KQ_STATUS_PARTIAL, "Partially done"},
    {KQ_STATUS_MODULE_DISABLED, "Module not enabled"},
    {KQ_STATUS_UNSUPPORTED, "Not supported"},
    {KQ_STATUS_CONFLICT, "Conflicting parameters"},
    {KQ_STATUS_RETRY, "Try again"},
    {KQ_STATUS_ACCEPTED, "Accepted for later completion"},
    {KQ_STATUS_FW_INIT_FAILURE, "Firmware initialisation failed"},
    {KQ_STATUS_FW_BOOT_FAILURE, "Firmware boot failed"},
}};
// KQ_STATUS_MAX must be at least the largest value listed above; the table takes its length from
// it.
constexpr TextTable<kStatus.size(), KQ_STATUS_MAX> kStatusText{kStatus, "Unknown status"};

// The order of the pairs is free, since each text lands in the slot of its value.
constexpr std::array<Name, 23> kAccessCmd{{
    {KQ_ACCESS_CMD_NONE, "NONE"},
    {KQ_ACCESS_CMD_ADD, "ADD"},
    {KQ_ACCESS_CMD_EDIT, "EDIT"},
    {KQ_ACCESS_CMD_DELETE, "DELETE"},
    {KQ_ACCESS_CMD_DELETE_ALL, "DELETE_ALL"},
    {KQ_ACCESS_CMD_ENABLE, "ENABLE"},
    {KQ_ACCESS_CMD_DISABLE, "DISABLE"},
    {KQ_ACCESS_CMD_CREATE, "CREATE"},
    {KQ_ACCESS_CMD_DESTROY, "DESTROY"},
    {KQ_ACCESS_CMD_SET, "SET"},
    {KQ_ACCESS_CMD_UNSET, "UNSET"},
    {KQ_ACCESS_CMD_GET, "GET"},
    {KQ_ACCESS_CMD_GET_NEXT, "GET_NEXT"},
    {KQ_ACCESS_CMD_REGISTER, "REGISTER"},
    {KQ_ACCESS_CMD_DEREGISTER, "DEREGISTER"},
    {KQ_ACCESS_CMD_ADD_PORTS, "ADD_PORTS"},
    {KQ_ACCESS_CMD_DELETE_PORTS, "DELETE_PORTS"},
    {KQ_ACCESS_CMD_BIND, "BIND"},
    {KQ_ACCESS_CMD_UNBIND, "UNBIND"},
    {KQ_ACCESS_CMD_GET_FIRST, "GET_FIRST"},
    {KQ_ACCESS_CMD_READY, "READY"},
    {KQ_ACCESS_CMD_READ, "READ"},
    {KQ_ACCESS_CMD_READ_CLEAR, "READ_CLEAR"},
}};
constexpr TextTable<kAccessCmd.size(), KQ_ACCESS_CMD_MAX> kAccessCmdText{kAccessCmd, "UNKNOWN"};

// The text of the listed unknown type equals the fallback, so a caller cannot tell that type from
// an unlisted number.
constexpr std::array<Name, 7> kChip{{
    {KQ_CHIP_TYPE_UNKNOWN, "UNKNOWN"},
    {KQ_CHIP_TYPE_CORVANE, "CORVANE"},
    {KQ_CHIP_TYPE_CORVANE_A1, "CORVANE_A1"},
    {KQ_CHIP_TYPE_CORVANE2, "CORVANE2"},
    {KQ_CHIP_TYPE_CORVANE3, "CORVANE3"},
    {KQ_CHIP_TYPE_CORVANE4, "CORVANE4"},
    {KQ_CHIP_TYPE_CORVANE5, "CORVANE5"},
}};
constexpr TextTable<kChip.size(), KQ_CHIP_TYPE_MAX> kChipText{kChip, "UNKNOWN"};

constexpr std::array<Name, 5> kRouterAction{{
    {KQ_ROUTER_ACTION_DROP, "DROP"},
    {KQ_ROUTER_ACTION_TRAP, "TRAP"},
    {KQ_ROUTER_ACTION_FORWARD, "FORWARD"},
    {KQ_ROUTER_ACTION_TRAP_FORWARD, "TRAP_FORWARD"},
    {KQ_ROUTER_ACTION_SPAN, "SPAN"},
}};
constexpr TextTable<kRouterAction.size(), KQ_ROUTER_ACTION_MAX> kRouterActionText{kRouterAction, "UNKNOWN"};

constexpr std::array<Name, 3> kLoggerMode{{
    {KQ_DBG_API_LOGGER_MODE_NONE, "none"},
    {KQ_DBG_API_LOGGER_MODE_FILE, "file"},
    {KQ_DBG_API_LOGGER_MODE_PCAP, "pcap"},
}};
// The fallback is in capitals although the listed modes are in lower case; code that compares the
// text has to expect both.
constexpr TextTable<kLoggerMode.size(), KQ_DBG_API_LOGGER_MODE_MAX> kLoggerModeText{kLoggerMode, "UNKNOWN"};

constexpr std::array<Name, 3> kOperState{{
    {KQ_PORT_OPER_STATUS_UP, "up"},
    {KQ_PORT_OPER_STATUS_DOWN, "down"},
    {KQ_PORT_OPER_STATUS_DOWN_BY_FAIL, "down by failure"},
}};
// Bounded by a listed state instead of a separate maximum. A state with a higher value needs this
// bound raised along with its pair, or the build stops.
constexpr TextTable<kOperState.size(), KQ_PORT_OPER_STATUS_DOWN_BY_FAIL> kOperStateText{kOperState, "unknown"};

constexpr std::array<Name, 3> kModuleState{{
    {KQ_PORT_MODULE_STATUS_INITIALIZING, "initializing"},
    {KQ_PORT_MODULE_STATUS_PLUGGED, "plugged"},
    {KQ_PORT_MODULE_STATUS_UNPLUGGED, "unplugged"},
}};
// The bound is again a listed state, so the rule for kOperStateText holds here too.
constexpr TextTable<kModuleState.size(), KQ_PORT_MODULE_STATUS_UNPLUGGED> kModuleStateText{kModuleState, "unknown"};

}  // namespace

extern "C" {

// These take a plain int, so a number outside the enumeration may be passed. The result is not
// null, because an empty slot is replaced by the fallback.
const char *kq_status_str(int status) { return kStatusText(status); }
const char *kq_access_cmd_str(int cmd) { return kAccessCmdText(cmd); }
const char *kq_chip_types_str(int chip_type) { return kChipText(chip_type); }
const char *kq_router_action_str(int action) { return kRouterActionText(action); }
const char *kq_dbg_api_logger_mode_str(int mode) { return kLoggerModeText(mode); }
const char *kq_port_oper_state_str(int state) { return kOperStateText(state); }
const char *kq_port_module_state_str(int state) { return kModuleStateText(state); }

}  // extern "C"
