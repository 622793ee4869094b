// Drives the watch layer on a private bus (DBUS_SESSION_BUS_ADDRESS, set up by the caller):
// one connection on the main loop watches, plain private connections send and own names.
#include <glib.h>
#include <stdio.h>
#include <string.h>

#include "mainloop.h"
#include "watch_internal.h"

// This counts failed checks across all tests, and main turns a nonzero count into exit status 1.
static int failures;
// A failed check is reported and counted, and the test goes on, so one run shows every failure.
#define CHECK(condition)                                                                  \
    do {                                                                                  \
        if (!(condition)) {                                                               \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            failures++;                                                                   \
        }                                                                                 \
    } while (0)

// Shared by every test, so watches that one test leaves behind shift the rule baselines and ids of
// later tests.
static DBusConnection* watcher;

// This records what the layer did with one watch: signal calls, destroy-notifier calls, and name
// appearances and disappearances. keep is what on_signal returns, and false asks the layer to drop
// the watch.
typedef struct {
    int calls;
    int destroyed;
    int connects;
    int disconnects;
    bool keep;
} probe;

static bool on_signal(DBusConnection* connection, DBusMessage* message, void* data) {
    (void)connection;
    (void)message;
    probe* p = data;
    p->calls++;
    return p->keep;
}
static void on_destroy(void* data) {
    ((probe*)data)->destroyed++;
}
static void on_connect(DBusConnection* connection, void* data) {
    (void)connection;
    ((probe*)data)->connects++;
}
static void on_disconnect(DBusConnection* connection, void* data) {
    (void)connection;
    ((probe*)data)->disconnects++;
}

// Keeps a timeout source alive so the blocking iteration in spin_until wakes at least every 10 ms.
static gboolean wake(gpointer data) {
    (void)data;
    return G_SOURCE_CONTINUE;
}

// Runs the main loop until *counter reaches target, or 5 s pass.
static bool spin_until(const int* counter, int target) {
    const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    const guint ticker = g_timeout_add(10, wake, NULL);
    // g_main_context_iteration blocks until some source fires; the 10 ms ticker bounds that wait,
    // so the deadline is checked again even when no message arrives.
    while (*counter < target && g_get_monotonic_time() < deadline)
        g_main_context_iteration(NULL, TRUE);
    g_source_remove(ticker);
    return *counter >= target;
}

static DBusConnection* open_peer(void) {
    DBusConnection* peer = dbus_bus_get_private(DBUS_BUS_SESSION, NULL);
    if (!peer) {
        fprintf(stderr, "Failed to connect peer to the test bus\n");
        exit(2);
    }
    // A private bus connection otherwise ends the process when it is disconnected, which
    // close_peer would trigger.
    dbus_connection_set_exit_on_disconnect(peer, FALSE);
    return peer;
}

static void close_peer(DBusConnection* peer) {
    dbus_connection_close(peer);
    dbus_connection_unref(peer);
}

static bool own_name(DBusConnection* peer, const char* name) {
    // DO_NOT_QUEUE makes a taken name fail at once instead of waiting in the queue. Only becoming
    // primary owner counts, so a name the peer already owns also returns false.
    return dbus_bus_request_name(peer, name, DBUS_NAME_FLAG_DO_NOT_QUEUE, NULL) ==
           DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
}

// Sends a signal whose first argument is `text`, or the int32 `number` when text is null.
static void emit(DBusConnection* peer, const char* path, const char* interface, const char* member,
                 const char* text, dbus_int32_t number) {
    DBusMessage* signal = dbus_message_new_signal(path, interface, member);
    if (text)
        dbus_message_append_args(signal, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
    else
        dbus_message_append_args(signal, DBUS_TYPE_INT32, &number, DBUS_TYPE_INVALID);
    dbus_connection_send(peer, signal, NULL);
    // Flushing puts the signal on the bus before the caller starts spinning the watcher's loop.
    dbus_connection_flush(peer);
    dbus_message_unref(signal);
}

// The number of match rules the bus holds for the watching connection.
static int watcher_rule_count(void) {
    DBusMessage* call =
        dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                     "org.freedesktop.DBus.Debug.Stats", "GetAllMatchRules");
    // This returns -1 when no reply comes, for example on a bus without the Debug.Stats interface.
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(watcher, call, -1, NULL);
    dbus_message_unref(call);
    if (!reply)
        return -1;
    const char* self = dbus_bus_get_unique_name(watcher);
    int count = 0;
    DBusMessageIter all, entry, rules;
    dbus_message_iter_init(reply, &all);
    // The reply is a dictionary from each connection's unique name to its list of rule strings,
    // and only the watcher's entry is counted.
    dbus_message_iter_recurse(&all, &entry);
    for (; dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_DICT_ENTRY;
         dbus_message_iter_next(&entry)) {
        DBusMessageIter field;
        const char* owner = NULL;
        dbus_message_iter_recurse(&entry, &field);
        dbus_message_iter_get_basic(&field, &owner);
        if (strcmp(owner, self) != 0)
            continue;
        dbus_message_iter_next(&field);
        dbus_message_iter_recurse(&field, &rules);
        for (; dbus_message_iter_get_arg_type(&rules) == DBUS_TYPE_STRING;
             dbus_message_iter_next(&rules))
            count++;
    }
    dbus_message_unref(reply);
    return count;
}

// This checks rule text alone, with no bus. Fields appear in the order sender, path, interface,
// member, arg0. A well-known name wins over an owner as sender, and the owner is used when no name
// is given.
static void test_match_rule_text(void) {
    static const struct {
        watch_entry entry;
        const char* rule;
    } cases[] = {
        {{.name = "com.example.Sender", .path = "/com/example/Obj", .member = "Ping"},
         "type='signal',sender='com.example.Sender',path='/com/example/Obj',member='Ping'"},
        {{.owner = ":1.42", .interface = "com.example.I", .argument = "x"},
         "type='signal',sender=':1.42',interface='com.example.I',arg0='x'"},
        {{.name = "com.example.N", .owner = ":1.7", .interface = "com.example.I"},
         "type='signal',sender='com.example.N',interface='com.example.I'"},
        {{.member = "Disconnected"}, "type='signal',member='Disconnected'"},
    };
    for (size_t i = 0; i < G_N_ELEMENTS(cases); i++) {
        char* rule = build_match_rule(&cases[i].entry);
        // A mismatch prints the case index and the built text, then counts as a failure as CHECK
        // does.
        if (strcmp(rule, cases[i].rule) != 0) {
            fprintf(stderr, "rule %zu: %s\n", i, rule);
            failures++;
        }
        g_free(rule);
    }
}

// Runs first: the ids are counted from the start of the process.
static void test_ids_and_shared_entries(DBusConnection* peer) {
    // The rule count before this test's watches, so the checks hold whatever rules the watcher
    // already has.
    const int baseline = watcher_rule_count();
    probe first = {.keep = true}, second = {.keep = true};
    const unsigned id1 = watch_signal(watcher, NULL, "/t/ids", "com.example.T", "Ping", on_signal,
                                      &first, on_destroy);
    const unsigned id2 = watch_signal(watcher, NULL, "/t/ids", "com.example.T", "Ping", on_signal,
                                      &second, on_destroy);
    // Ids start at 1 and rise by one per watch, which is why this test must run before any other
    // test adds a watch.
    CHECK(id1 == 1);
    CHECK(id2 == 2);
    // Two watches with the same criteria share one match rule.
    CHECK(watcher_rule_count() == baseline + 1);

    emit(peer, "/t/ids", "com.example.T", "Ping", "", 0);
    CHECK(spin_until(&second.calls, 1));
    CHECK(first.calls == 1);

    // 0 is never an id, so removing it fails.
    CHECK(!remove_watch_by_id(watcher, 0));
    CHECK(remove_watch_by_id(watcher, id1));
    CHECK(first.destroyed == 1);
    // The shared rule stays while the second watch still uses it and goes only with the last one.
    CHECK(watcher_rule_count() == baseline + 1);
    CHECK(remove_watch_by_id(watcher, id2));
    CHECK(!remove_watch_by_id(watcher, id2));
    CHECK(second.destroyed == 1);
    CHECK(watcher_rule_count() == baseline);
}

static void test_false_result_removes_watch(DBusConnection* peer) {
    const int baseline = watcher_rule_count();
    probe once = {.keep = false}, fence = {.keep = true};
    // once returns false on its first call, so the second Ping to /t/once must reach nobody, and
    // its destroy notifier runs once.
    CHECK(watch_signal(watcher, NULL, "/t/once", NULL, "Ping", on_signal, &once, on_destroy));
    const unsigned fence_id =
        watch_signal(watcher, NULL, "/t/fence", NULL, "Ping", on_signal, &fence, NULL);
    emit(peer, "/t/once", "com.example.T", "Ping", "", 0);
    emit(peer, "/t/once", "com.example.T", "Ping", "", 0);
    emit(peer, "/t/fence", "com.example.T", "Ping", "", 0);
    // The bus keeps one sender's messages in order, so once fence has its call, both earlier Pings
    // have been dispatched.
    CHECK(spin_until(&fence.calls, 1));
    CHECK(once.calls == 1);
    CHECK(once.destroyed == 1);
    CHECK(remove_watch_by_id(watcher, fence_id));
    CHECK(watcher_rule_count() == baseline);
}

static void test_one_message_empties_two_entries(DBusConnection* peer) {
    const int baseline = watcher_rule_count();
    probe by_path = {.keep = false}, by_interface = {.keep = false};
    // Both watches match the one signal below and both return false, so that single message must
    // remove two entries and both their rules.
    CHECK(watch_signal(watcher, NULL, "/t/two", NULL, "Ping", on_signal, &by_path, NULL));
    CHECK(watch_signal(watcher, NULL, NULL, "com.example.Two", "Ping", on_signal, &by_interface,
                       NULL));
    CHECK(watcher_rule_count() == baseline + 2);
    emit(peer, "/t/two", "com.example.Two", "Ping", "", 0);
    CHECK(spin_until(&by_interface.calls, 1));
    CHECK(by_path.calls == 1);
    CHECK(watcher_rule_count() == baseline);
}

static void test_first_argument_must_be_the_string(DBusConnection* peer) {
    probe properties = {.keep = true}, any = {.keep = true};
    // watch_properties is expected to pass on only PropertiesChanged signals whose first argument
    // is the string com.example.Iface.
    const unsigned id = watch_properties(watcher, NULL, "/t/props", "com.example.Iface", on_signal,
                                         &properties, NULL);
    // Routes every PropertiesChanged of the path here, so the filter sees the mismatches.
    const unsigned any_id =
        watch_signal(watcher, NULL, "/t/props", NULL, "PropertiesChanged", on_signal, &any, NULL);
    CHECK(id && any_id);
    // Three signals are sent: one with an int32 first argument, one naming another interface, and
    // the right one; only the third may reach properties.
    emit(peer, "/t/props", DBUS_INTERFACE_PROPERTIES, "PropertiesChanged", NULL, 7);
    emit(peer, "/t/props", DBUS_INTERFACE_PROPERTIES, "PropertiesChanged", "com.example.Other", 0);
    emit(peer, "/t/props", DBUS_INTERFACE_PROPERTIES, "PropertiesChanged", "com.example.Iface", 0);
    // any sees all three, and since they come in order from one sender, the filter has seen each
    // one by then.
    CHECK(spin_until(&any.calls, 3));
    CHECK(properties.calls == 1);
    CHECK(remove_watch_by_id(watcher, id));
    CHECK(remove_watch_by_id(watcher, any_id));
}

// A well-known sender is checked against the name's owner, whether the name was owned before
// the watch or only later, and follows the name when it moves.
static void test_sender_is_the_names_owner(DBusConnection* owner, DBusConnection* impostor) {
    const int baseline = watcher_rule_count();
    probe named = {.keep = true}, early = {.keep = true}, any = {.keep = true};
    const unsigned id = watch_signal(watcher, "com.example.Sender", "/t/sender", NULL, "Ping",
                                     on_signal, &named, NULL);
    CHECK(own_name(owner, "com.example.Early"));
    const unsigned early_id = watch_signal(watcher, "com.example.Early", "/t/sender", NULL, "Ping",
                                           on_signal, &early, NULL);
    // Routes every Ping of the path here, so the sender checks see the impostor's.
    const unsigned any_id =
        watch_signal(watcher, NULL, "/t/sender", NULL, "Ping", on_signal, &any, NULL);

    emit(impostor, "/t/sender", "com.example.T", "Ping", "", 0);  // the name has no owner yet
    CHECK(spin_until(&any.calls, 1));
    // Early is owned by owner, not the impostor, so neither named watch is called.
    CHECK(named.calls == 0 && early.calls == 0);

    CHECK(own_name(owner, "com.example.Sender"));
    emit(owner, "/t/sender", "com.example.T", "Ping", "", 0);
    CHECK(spin_until(&any.calls, 2));
    CHECK(named.calls == 1 && early.calls == 1);

    emit(impostor, "/t/sender", "com.example.T", "Ping", "", 0);
    CHECK(spin_until(&any.calls, 3));
    CHECK(named.calls == 1 && early.calls == 1);

    dbus_bus_release_name(owner, "com.example.Sender", NULL);
    // Sender moves to the impostor while Early stays with owner. Of the two Pings below, the
    // impostor's counts for named only and owner's counts for early only, taking each to 2.
    CHECK(own_name(impostor, "com.example.Sender"));
    emit(impostor, "/t/sender", "com.example.T", "Ping", "", 0);
    emit(owner, "/t/sender", "com.example.T", "Ping", "", 0);
    CHECK(spin_until(&any.calls, 5));
    CHECK(named.calls == 2 && early.calls == 2);
    // Both names are released before the watches go, so the peers own nothing from this test.
    dbus_bus_release_name(impostor, "com.example.Sender", NULL);
    dbus_bus_release_name(owner, "com.example.Early", NULL);

    CHECK(remove_watch_by_id(watcher, id));
    CHECK(remove_watch_by_id(watcher, early_id));
    CHECK(remove_watch_by_id(watcher, any_id));
    CHECK(watcher_rule_count() == baseline);
}

// A second watch on a sender whose owner another watch already knows gets the sender's signals
// too.
static void test_second_watch_on_a_known_sender(DBusConnection* owner) {
    CHECK(own_name(owner, "com.example.Known"));
    probe first = {.keep = true}, second = {.keep = true};
    const unsigned first_id = watch_signal(watcher, "com.example.Known", "/t/known/1", NULL, "Ping",
                                           on_signal, &first, NULL);
    emit(owner, "/t/known/1", "com.example.T", "Ping", "", 0);
    CHECK(spin_until(&first.calls, 1));  // the owner is known from here on
    // This watch is added after the first watch has seen the owner's signal, so it starts from an
    // owner the layer already knows and must still get its own path's Ping.
    const unsigned second_id = watch_signal(watcher, "com.example.Known", "/t/known/2", NULL,
                                            "Ping", on_signal, &second, NULL);
    emit(owner, "/t/known/2", "com.example.T", "Ping", "", 0);
    CHECK(spin_until(&second.calls, 1));
    dbus_bus_release_name(owner, "com.example.Known", NULL);
    CHECK(remove_watch_by_id(watcher, first_id));
    CHECK(remove_watch_by_id(watcher, second_id));
}

// Data for a watch function that removes watches from inside its own call.
typedef struct {
    int calls;
    unsigned id;
    bool clear;  // clears every watch instead of removing its own
} remover;

static bool remove_and_stop(DBusConnection* connection, DBusMessage* message, void* data) {
    (void)message;
    remover* r = data;
    r->calls++;
    if (r->clear)
        clear_watches(connection);
    else
        remove_watch_by_id(connection, r->id);
    // Returning false asks the layer to remove this watch, which the call above may already have
    // done.
    return false;
}

// A function that removes its own watch, or every watch, and then asks for its removal too.
// Runs last: it clears the watcher's watches.
static void test_functions_that_remove_watches_themselves(DBusConnection* peer) {
    remover own = {0}, all = {.clear = true};
    probe sibling = {.keep = true}, later = {.keep = true};
    own.id = watch_signal(watcher, NULL, "/t/self", NULL, "Ping", remove_and_stop, &own, NULL);
    CHECK(watch_signal(watcher, NULL, "/t/self", NULL, "Ping", on_signal, &sibling, on_destroy));
    emit(peer, "/t/self", "com.example.T", "Ping", "", 0);
    emit(peer, "/t/self", "com.example.T", "Ping", "", 0);
    // sibling gets both Pings while own gets only the first, so own's self-removal together with
    // its false result ended it after one call.
    CHECK(spin_until(&sibling.calls, 2));
    CHECK(own.calls == 1);

    // all clears every watch from inside its call, sibling's and its own included.
    all.id = watch_signal(watcher, NULL, "/t/self", NULL, "Ping", remove_and_stop, &all, NULL);
    emit(peer, "/t/self", "com.example.T", "Ping", "", 0);
    CHECK(spin_until(&all.calls, 1));
    // sibling's destroy notifier runs once even though clear_watches removes it during a dispatch.
    CHECK(sibling.destroyed == 1);
    // The layer still works after it.
    CHECK(watch_signal(watcher, NULL, "/t/after", NULL, "Ping", on_signal, &later, NULL));
    emit(peer, "/t/after", "com.example.T", "Ping", "", 0);
    emit(peer, "/t/self", "com.example.T", "Ping", "", 0);
    CHECK(spin_until(&later.calls, 1));
    CHECK(all.calls == 1 && own.calls == 1);
}

static void test_bus_name_watches(DBusConnection* peer) {
    const int baseline = watcher_rule_count();
    CHECK(own_name(peer, "com.example.Named"));
    probe named = {0};
    // A name watch reports each time the name gains an owner and each time it loses one, and the
    // probe counts both.
    const unsigned id =
        watch_bus_name(watcher, "com.example.Named", on_connect, on_disconnect, &named, on_destroy);
    CHECK(id);
    CHECK(spin_until(&named.connects, 1));  // already owned: reported soon after the call
    dbus_bus_release_name(peer, "com.example.Named", NULL);
    CHECK(spin_until(&named.disconnects, 1));
    CHECK(own_name(peer, "com.example.Named"));
    CHECK(spin_until(&named.connects, 2));
    CHECK(remove_watch_by_id(watcher, id));
    CHECK(named.destroyed == 1);
    CHECK(!watch_bus_name(watcher, NULL, on_connect, NULL, NULL, NULL));

    // A unique name goes once: the watch ends with it.
    DBusConnection* leaving = open_peer();
    probe unique = {0};
    // The watch is on the leaving connection's unique name, which no connection can hold again
    // once it closes.
    const unsigned unique_id = watch_name_disconnect(watcher, dbus_bus_get_unique_name(leaving),
                                                     on_disconnect, &unique, on_destroy);
    CHECK(unique_id);
    close_peer(leaving);
    CHECK(spin_until(&unique.disconnects, 1));
    CHECK(unique.destroyed == 1);
    // The watch has already ended with the disconnect, so its id is no longer valid.
    CHECK(!remove_watch_by_id(watcher, unique_id));
    CHECK(watcher_rule_count() == baseline);
}

static void test_claim_bus_name(DBusConnection* peer) {
    CHECK(own_name(peer, "com.example.Taken"));
    DBusError error;
    dbus_error_init(&error);
    // A name another connection owns cannot be claimed. The error is expected to carry the bus
    // name as its error name and "Name already in use" as its message.
    CHECK(!claim_bus_name(watcher, "com.example.Taken", &error));
    CHECK(dbus_error_has_name(&error, "com.example.Taken"));
    CHECK(error.message && strcmp(error.message, "Name already in use") == 0);
    // dbus_error_free also reinitializes the error, so it can be passed again below.
    dbus_error_free(&error);
    CHECK(!claim_bus_name(watcher, "com.example.Taken", NULL));
    // The watcher keeps com.example.Free until it closes at the end of main.
    CHECK(claim_bus_name(watcher, "com.example.Free", &error));
    CHECK(!dbus_error_is_set(&error));
}

int main(void) {
    DBusError error;
    dbus_error_init(&error);
    watcher = connect_private_bus(DBUS_BUS_SESSION, NULL, &error);
    if (!watcher) {
        fprintf(stderr, "Failed to connect to the test bus: %s\n",
                dbus_error_is_set(&error) ? error.message : "no error");
        // Exit status 2 marks a run that could not reach the bus, apart from 1 for failed checks.
        return 2;
    }
    dbus_connection_set_exit_on_disconnect(watcher, FALSE);
    DBusConnection* peer = open_peer();
    // A second peer lets one connection own names while the other plays the impostor.
    DBusConnection* other = open_peer();

    test_ids_and_shared_entries(peer);
    test_match_rule_text();
    test_false_result_removes_watch(peer);
    test_one_message_empties_two_entries(peer);
    test_first_argument_must_be_the_string(peer);
    test_sender_is_the_names_owner(peer, other);
    test_second_watch_on_a_known_sender(peer);
    test_bus_name_watches(peer);
    test_claim_bus_name(peer);
    test_functions_that_remove_watches_themselves(peer);

    // Teardown goes in order: watches first, then the peers, then the watcher, and dbus_shutdown
    // last, once no connection is left.
    clear_watches(watcher);
    close_peer(other);
    close_peer(peer);
    dbus_connection_close(watcher);
    dbus_connection_unref(watcher);
    dbus_shutdown();
    if (failures)
        fprintf(stderr, "%d checks failed\n", failures);
    return failures ? 1 : 0;
}
