// Export names that are the same entry point as another export: one
// function, two symbols (the host may compare their addresses).
#pragma once

#define CORVIL_SAME_AS(target) __attribute__((alias(#target)))
