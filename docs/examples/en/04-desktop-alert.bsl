// A desktop alert: header, text, a .bmp picture, seconds shown, centred on
// the screen, hint (a click on the text reports it).
Try
	Notilka.CreateDesktopAlert("New order", "Order No. 125 from Romashka LLC",
		"C:\Notilka\order.bmp", 10, True, "Order:125");
Except
	// The .bmp file exists but cannot be read as a picture: nothing is shown.
	// An empty path gives the built-in picture.
	Notilka.CreateDesktopAlert("New order", "Order No. 125 from Romashka LLC",
		"", 10, True, "Order:125");
EndTry;

// A click on the text arrives as Event = "DESKTOP_ALERT_CLICK", Data = "Order:125".

// Change the texts of the alert shown; its place and remaining time stay.
Notilka.RepaintDesktopAlert("New order", "Order No. 125 paid");
