// A thread that the C library ends while it is inside a call: the
// interpreter, finalising, ends a daemon thread with pthread_exit when the
// thread wants the GIL back (from a property or __index__ that gave it up),
// and glibc does that by unwinding the thread's stack (abi::__forced_unwind).
// That unwind would run the module's destructors, which release Python
// references, without the GIL and beside the finalising main thread: a
// crash at exit. So the module is linked with every frame's personality
// routine routed through here (ld --wrap), and a forced unwind that reaches
// a frame of the module stops there: the thread sleeps, holding nothing,
// until the process ends, as CPython itself does with such threads since
// 3.14. Every other unwind goes on to the C++ runtime's routine unchanged.
//
// LLVM's runtime (libc++abi, with libgcc's unwinder or LLVM's libunwind)
// names its routine __gxx_personality_v0 too and gets the same flag, so the
// stop holds there as well. A C library that ends threads without unwinding
// them (musl) never sends a forced unwind: nothing reaches this stop.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <unwind.h>

namespace {

[[noreturn]] void sleep_until_the_process_ends() {
    // Cancellation is off (pause() is a cancellation point) and signals are
    // left to the other threads. sigprocmask sets this thread's mask on
    // Linux, as pthread_sigmask does, whose symbol version (GLIBC_2.32) is
    // newer than the wheels' manylinux tag allows.
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, nullptr);
    for (;;) pause();
}

}  // namespace

extern "C" {

#ifdef __ARM_EABI_UNWINDER__
_Unwind_Reason_Code __real___gxx_personality_v0(_Unwind_State, _Unwind_Control_Block*,
                                                _Unwind_Context*);

_Unwind_Reason_Code __wrap___gxx_personality_v0(_Unwind_State state, _Unwind_Control_Block* block,
                                                _Unwind_Context* context) {
    if ((state & _US_FORCE_UNWIND) != 0) sleep_until_the_process_ends();
    return __real___gxx_personality_v0(state, block, context);
}
#else
_Unwind_Reason_Code __real___gxx_personality_v0(int, _Unwind_Action, _Unwind_Exception_Class,
                                                _Unwind_Exception*, _Unwind_Context*);

_Unwind_Reason_Code __wrap___gxx_personality_v0(int version, _Unwind_Action actions,
                                                _Unwind_Exception_Class exception_class,
                                                _Unwind_Exception* exception,
                                                _Unwind_Context* context) {
    if ((actions & _UA_FORCE_UNWIND) != 0) sleep_until_the_process_ends();
    return __real___gxx_personality_v0(version, actions, exception_class, exception, context);
}
#endif

}  // extern "C"
