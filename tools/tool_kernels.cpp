/*
 * Hands out the kernel record that matches the selected instruction level.
 */
#include "tools/tool_kernels.h"

const ToolKernels& toolKernels() {
    return toolKernelsAt(selectedLevel());
}
