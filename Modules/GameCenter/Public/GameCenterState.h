#pragma once
// Forgets what the module learnt from the installed game service: the
// waiting results (their handles released), the class lookup, the
// achievement cache and the local user's support flag, so that a newly
// installed service is looked up afresh on the next request.
//
// Threads: the main thread, while no request is in flight.
namespace GameCenter
{
void ResetForNewGameServices();
}
