// permitprobe: asks the polkit authority whether this program's own system-bus connection may
// run "org.freedesktop.policykit.exec" and prints the answer.
#include <dbus/dbus.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

// Written only from on_term_signal, so it is a volatile sig_atomic_t, which a signal handler may
// set without tearing.
static volatile sig_atomic_t term_requested = 0;

static void on_term_signal(int signum) {
    (void)signum;
    term_requested = 1;
}

// Scope-bound owners for the bus objects, so every return path releases them.
static void unref_connection(DBusConnection** connection) {
    if (*connection)
        dbus_connection_unref(*connection);
}
static void unref_message(DBusMessage** message) {
    if (*message)
        dbus_message_unref(*message);
}
// The error must be passed to dbus_error_init straight after its declaration, before any return,
// or this check would read uninitialized fields.
static void free_error(DBusError* error) {
    if (dbus_error_is_set(error))
        dbus_error_free(error);
}
#define AUTO_CONNECTION __attribute__((cleanup(unref_connection))) DBusConnection*
#define AUTO_MESSAGE __attribute__((cleanup(unref_message))) DBusMessage*
#define AUTO_ERROR __attribute__((cleanup(free_error))) DBusError

// Builds the (sa{sv}) subject as ("system-bus-name", {"name": <bus_name>}). Every container that
// opened is closed even after a failed append, and the result is folded into ok.
static dbus_bool_t append_subject(DBusMessageIter* args, const char* bus_name) {
    // dbus_message_iter_append_basic takes the address of a string pointer, so the strings live in
    // named pointers and not in literals.
    static const char* kind = "system-bus-name";
    static const char* key = "name";
    DBusMessageIter subject, details, entry, value;
    if (!dbus_message_iter_open_container(args, DBUS_TYPE_STRUCT, NULL, &subject))
        return FALSE;
    dbus_bool_t ok = dbus_message_iter_append_basic(&subject, DBUS_TYPE_STRING, &kind) &&
                     dbus_message_iter_open_container(&subject, DBUS_TYPE_ARRAY, "{sv}", &details);
    if (ok) {
        ok = dbus_message_iter_open_container(&details, DBUS_TYPE_DICT_ENTRY, NULL, &entry);
        if (ok) {
            ok = dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key) &&
                 dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "s", &value);
            if (ok) {
                ok = dbus_message_iter_append_basic(&value, DBUS_TYPE_STRING, &bus_name);
                // The close comes before "&& ok" so that an earlier failure does not short-circuit
                // it away.
                ok = dbus_message_iter_close_container(&entry, &value) && ok;
            }
            ok = dbus_message_iter_close_container(&details, &entry) && ok;
        }
        ok = dbus_message_iter_close_container(&subject, &details) && ok;
    }
    return dbus_message_iter_close_container(args, &subject) && ok;
}

// Appends the CheckAuthorization arguments in signature order (sa{sv})sa{ss}us: subject, action,
// an empty details dict, flags and cancellation id.
static dbus_bool_t append_arguments(DBusMessage* call, const char* bus_name) {
    static const char* action_id = "org.freedesktop.policykit.exec";
    static const char* cancellation_id = "";
    const dbus_uint32_t flags = 1;  // allow user interaction
    DBusMessageIter args, details;
    dbus_message_iter_init_append(call, &args);
    if (!append_subject(&args, bus_name) ||
        !dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &action_id) ||
        !dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{ss}", &details) ||
        !dbus_message_iter_close_container(&args, &details) ||
        !dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &flags) ||
        !dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &cancellation_id))
        return FALSE;
    return TRUE;
}

static void print_result(DBusMessage* reply) {
    if (strcmp(dbus_message_get_signature(reply), "(bba{ss})") != 0)
        return;  // an answer of another shape is not ours to interpret
    DBusMessageIter args, result;
    dbus_bool_t is_authorized = FALSE, is_challenge = FALSE;
    dbus_message_iter_init(reply, &args);
    // Steps into the reply struct. Its first two fields are the booleans is_authorized and
    // is_challenge, and the trailing dict is not read.
    dbus_message_iter_recurse(&args, &result);
    dbus_message_iter_get_basic(&result, &is_authorized);
    dbus_message_iter_next(&result);
    dbus_message_iter_get_basic(&result, &is_challenge);
    printf("Authorized %d (Challenge %d)\n", is_authorized ? 1 : 0, is_challenge ? 1 : 0);
}

static void check_authorization(DBusConnection* connection) {
    AUTO_MESSAGE call = dbus_message_new_method_call(
        "org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority",
        "org.freedesktop.PolicyKit1.Authority", "CheckAuthorization");
    // The connection's own unique name is the subject, so the authority judges this process. An
    // allocation failure and an append failure print the same message.
    if (!call || !append_arguments(call, dbus_bus_get_unique_name(connection))) {
        fprintf(stderr, "Can't allocate new method call\n");
        return;
    }
    AUTO_ERROR error;
    dbus_error_init(&error);
    // Blocks until a reply or the default timeout. An error reply comes back as NULL with error
    // set.
    AUTO_MESSAGE reply = dbus_connection_send_with_reply_and_block(
        connection, call, DBUS_TIMEOUT_USE_DEFAULT, &error);
    if (reply)
        print_result(reply);
    else if (dbus_error_is_set(&error))
        fprintf(stderr, "%s\n", error.message);
    else
        fprintf(stderr, "Can't check authorization\n");
}

static int permitprobe_main(void) {
    // A NULL error means a failed connect carries no detail, only the NULL result.
    AUTO_CONNECTION connection = dbus_bus_get(DBUS_BUS_SYSTEM, NULL);
    if (!connection) {
        fprintf(stderr, "Can't get on system bus");
        return 1;
    }
    check_authorization(connection);

    // SIGTERM and SIGINT both go to on_term_signal, which only sets term_requested.
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = on_term_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_NOCLDSTOP;
    sigaction(SIGTERM, &action, NULL);
    sigaction(SIGINT, &action, NULL);
    return 0;
}

int main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    return permitprobe_main();
}
