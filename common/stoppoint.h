// Named points in steps that must survive a kill (the restore's folder swap). When
// the environment variable VK_STOP_AT names the point, the process stops itself
// there (SIGSTOP), so that a test can kill it at exactly that moment; otherwise a
// point costs one look at the environment.
#pragma once

void StopPoint(const char* name);
