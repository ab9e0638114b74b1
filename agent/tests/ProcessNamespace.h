// A private network (its own loopback) and host name for the process-level tests.
#pragma once

// Moves this still single-threaded process into new network and host-name namespaces (through a
// user namespace when not privileged) and brings their loopback up. False when the system does
// not allow it, or when $NIMBREL_TEST_SHARED_NETWORK is set: the tests then use the machine's
// loopback with a free port.
bool enterPrivateNetwork();
bool inPrivateNetwork();
