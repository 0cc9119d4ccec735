// The options the reliability tests run under with AddressSanitizer, given by the program itself.
#if defined(__SANITIZE_ADDRESS__)

// After glibc has unwound a cancelled thread's frames, the sanitizer still takes their poisoned
// stack for live frames and fails its own check at the next throw on that thread (google/sanitizers
// issue 1399); with the frames' variables on fake stacks it does not. That also checks more: a use
// of a variable after its function returned is reported.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options()
{
    return "detect_stack_use_after_return=1";
}

#endif
