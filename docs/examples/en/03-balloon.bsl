// A balloon at the icon: text, title, icon kind (0 none, 1 information,
// 2 warning, 3 error) and for how many seconds the balloon comes back each
// time it disappears.
Notilka.ShowBalloon("Document posted", "Accounting", 1, 30);

// A click on it reaches ExternEventProcessing with Event = "Accounting"
// and Data = "Document posted".

// With the defaults: title "Информация:", kind 1, 900 seconds.
Notilka.ShowBalloon("Export finished");
