/*
 * Expands the shared engine test environment macro at file scope, outside any test.
 */
#include "tests/support/engine_test_environment.h"

OSTEL_ENGINE_TEST_ENVIRONMENT();
