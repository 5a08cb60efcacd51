// Runs in the pane's own script world of every page: reports edits of the documentation text
// area and clicks on "gpnl:" command links to the pane over the web channel.
(function () {
  new QWebChannel(qt.webChannelTransport, function (channel) {
    var pane = channel.objects.pane;
    document.addEventListener('input', function (e) {
      var t = e.target;
      if (t && t.id === 'DESCRIPTION' && t instanceof HTMLTextAreaElement) pane.edited(t.value);
    }, true);
    document.addEventListener('click', function (e) {
      if (e.button !== 0 || !e.target || !e.target.closest) return;
      var a = e.target.closest('a[href]');
      if (!a) return;
      var address = a.getAttribute('href');
      if (/^gpnl:/i.test(address)) {
        e.preventDefault();
        pane.linkClicked(address);
      }
    }, true);
  });
})();
