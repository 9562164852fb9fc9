// Registers the check that every SSH worker ended before the process exits.

#include "sshd_workers_end.hpp"
