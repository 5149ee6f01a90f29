// Main timer: the event MAIN_TIMER_EVENT every 5 minutes until it is stopped.
// A second call replaces the timer.
Notilka.SetMainTimer(300000);

// Back timer: one event BACK_TIMER_EVENT after 10 seconds.
// A second call before it fires starts the count again.
Notilka.SetBackTimer(10000);

// Stop the main timer (the back timer is not touched).
Notilka.KillMainTimer();

// Cancel a pending back timer: a timer of interval 0 never fires.
Notilka.SetBackTimer(0);
