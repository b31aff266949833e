// The embedded test database of the foundation tests, shared by this folder's tests.
#include "tests/foundation/testhelp_db.cpp"
