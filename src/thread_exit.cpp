// A thread that the C library ends while it is inside a call: the
// interpreter, finalising, ends a daemon thread with pthread_exit when the
// thread wants the GIL back (from a property or __index__ that gave it up),
// and caller code may end any thread, the main one included, with
// pthread_exit or pthread_cancel (through ctypes, say). glibc ends a thread
// by unwinding its stack (abi::__forced_unwind). That unwind would run the
// module's destructors, which release Python references, without the GIL
// and beside threads that run Python: a crash. So the module is linked with
// every frame's personality routine routed through here (ld --wrap), and a
// forced unwind that reaches a frame of the module goes no further; every
// other unwind goes on to the C++ runtime's routine unchanged. What the call
// holds (its references, its memory) stays held for good.
//
// - Any thread but the main one sleeps, holding nothing, until the process
//   ends, as CPython itself does with such threads since 3.14: the
//   interpreter may still hold its thread state and its stack.
// - The main thread ends itself with the exit system call, which ends that
//   thread alone, as glibc's own start code does for a main thread that
//   pthread_exit leaves while other threads run. The process goes on while
//   they do and exits with status 0 when its last thread ends, as it does
//   without the module; a signal that ends a process (SIGTERM, SIGINT's
//   default) still does, through the threads that remain. Sleeping instead
//   would keep the process alive for ever, all its signals blocked. glibc's
//   count of live threads is not ours to lower, so the last thread ends the
//   process by the system call too: C atexit handlers do not run.
//
// A C library whose pthread_exit does not unwind (musl) never comes here:
// the thread ends at once, none of the module's code runs on its way out,
// and what the call held stays held, as above.
//
// LLVM's runtime (libc++abi, with libgcc's unwinder or LLVM's libunwind)
// names its routine __gxx_personality_v0 too and gets the same flag, so the
// stop holds there as well.
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unwind.h>

namespace {

[[noreturn]] void end_this_thread() {
    // gettid() itself is newer (glibc 2.30) than the wheels' manylinux tag
    // allows; the main thread's id is the process id.
    if (syscall(SYS_gettid) == getpid()) {
        for (;;) syscall(SYS_exit, 0);
    }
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
    if ((state & _US_FORCE_UNWIND) != 0) end_this_thread();
    return __real___gxx_personality_v0(state, block, context);
}
#else
_Unwind_Reason_Code __real___gxx_personality_v0(int, _Unwind_Action, _Unwind_Exception_Class,
                                                _Unwind_Exception*, _Unwind_Context*);

_Unwind_Reason_Code __wrap___gxx_personality_v0(int version, _Unwind_Action actions,
                                                _Unwind_Exception_Class exception_class,
                                                _Unwind_Exception* exception,
                                                _Unwind_Context* context) {
    if ((actions & _UA_FORCE_UNWIND) != 0) end_this_thread();
    return __real___gxx_personality_v0(version, actions, exception_class, exception, context);
}
#endif

}  // extern "C"
