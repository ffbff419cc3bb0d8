// Back to the state before start-up, for tests: every module's globals.
#pragma once

void ResetAllGlobals();
