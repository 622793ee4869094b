// The C bodies and the namespace forwarders of every legacy export, expanded from the export
// list (legacy/LcExports.def): each body checks the handle where it takes one and keeps every
// exception inside (LcCall.h).
//
// The public header declares every export and forwarder plainly, and this file holds each body
// against that declaration: a C export whose parameters differ from its declaration conflicts
// with it (C linkage allows one function of a name), one whose result differs is refused too, a
// forwarder is defined by its qualified name (which must name a declared function), and a body
// with no declaration at all is an error below.
#include <LentaraSDK/LentaraCamSDK.h>

#include "legacy/LcCall.h"
#include "legacy/LentaraCam.h"
#include "legacy/LrLog.h"

#if defined(__clang__)
#pragma clang diagnostic error "-Wmissing-prototypes"
#else
#pragma GCC diagnostic error "-Wmissing-declarations"
#endif

extern "C" {

#define LC_EXPORT(forwarder, Result, name, params, arguments, failure, expression)     \
    Result name params {                                                               \
        return lccall::Guard<Result>(failure, [&]() -> Result { return expression; }); \
    }
#define LC_HANDLE_EXPORT(forwarder, Result, name, params, arguments, failure, expression) \
    Result name params {                                                                  \
        return lccall::WithHandle<Result>(camera, failure,                                \
                                          [&]() -> Result { return expression; });        \
    }
#define LC_VOID_EXPORT(forwarder, name, params, arguments, statement) \
    void name params {                                                \
        lccall::GuardVoid([&]() { statement; });                      \
    }
#define LC_FORWARDER_ONLY(forwarder, Result, name, params, expression)
#include "legacy/LcExports.def"
#undef LC_EXPORT
#undef LC_HANDLE_EXPORT
#undef LC_VOID_EXPORT
#undef LC_FORWARDER_ONLY

}  // extern "C"

#define LC_DEFINE_FORWARDER_legacy_api(Result, name, params, arguments) \
    Result legacy_api::name params {                                    \
        return ::name arguments;                                        \
    }
#define LC_DEFINE_FORWARDER_legacy_api_internal(Result, name, params, arguments) \
    Result legacy_api_internal::name params {                                    \
        return ::name arguments;                                                 \
    }
#define LC_DEFINE_FORWARDER_none(Result, name, params, arguments)

#define LC_EXPORT(forwarder, Result, name, params, arguments, failure, expression) \
    LC_DEFINE_FORWARDER_##forwarder(Result, name, params, arguments)
#define LC_HANDLE_EXPORT LC_EXPORT
#define LC_VOID_EXPORT(forwarder, name, params, arguments, statement) \
    LC_DEFINE_FORWARDER_##forwarder(void, name, params, arguments)
// A forwarder without an export: its expression is its whole work, guarded like an export.
#define LC_FORWARDER_ONLY(forwarder, Result, name, params, expression)            \
    Result forwarder::name params {                                               \
        return lccall::Guard<Result>(-1, [&]() -> Result { return expression; }); \
    }
#include "legacy/LcExports.def"
