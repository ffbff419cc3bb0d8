// The main of the test programs: the tests run in a sandbox of their own.
#include <gtest/gtest.h>

#include "sandbox/sandbox.h"

int main(int argc, char** argv)
{
    EnterSandbox();
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    LeaveSandbox();
    return status;
}
