// Pure logic of the desktop alerts.
