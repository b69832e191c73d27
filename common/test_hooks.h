#pragma once
// Environment variables that whole-program tests use to steer the programs.
// Each is read in one place; the README's testing section lists them too.
// A redirect accepts only loopback targets, and TLS verification stays on.

namespace mirel::test_hooks {

// mirel-llama: a hardware profile in place of the measured one, as JSON:
// {"memoryBytes":N,"gpuBudgetBytes":N,"cores":N,"freeBytes":N,"device":"name" or null}.
// "freeBytes" is optional; without it the volume is measured.
inline constexpr const char* kHardwareProfile = "MIREL_TEST_HARDWARE_PROFILE";

// mirel-desktop: the resource folder in place of "resources" beside the executable.
inline constexpr const char* kResourceDir = "MIREL_RESOURCE_DIR";

// mirel-desktop: the program that shows a folder, in place of xdg-open.
inline constexpr const char* kFolderOpener = "MIREL_TEST_FOLDER_OPENER";

} // namespace mirel::test_hooks
