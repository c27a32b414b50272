#pragma once

namespace mirzel {

// The render thread is the thread that attached the back end. Methods that
// must run there call CheckRenderThread, which reports a violation and lets
// the caller carry on; SkipRenderThreadChecks silences it.
void SetSkipRenderThreadChecks(bool skip);
void RecordRenderThread();
void ForgetRenderThread();
bool IsRenderThread();

// Logs "This method has to be called on the render thread!" with the method's
// qualified name when called from another thread.
void CheckRenderThread(const char* qualifiedMethodName);

} // namespace mirzel
