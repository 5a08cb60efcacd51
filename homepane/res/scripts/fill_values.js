// Puts the node's values into the page's elements and answers [is a text area, its text] for
// the documentation element (null when the page has none). The pane calls this function with
// the values as JSON data, never as code: whatever the texts hold shows literally.
(function (values) {
  function textOf(e) { return e instanceof HTMLTextAreaElement ? e.value : e.innerText; }
  for (var i = 0; i < values.length; ++i) {
    var e = document.getElementById(values[i][0]);
    if (!e) continue;
    if (e instanceof HTMLTextAreaElement) e.value = values[i][1]; else e.innerText = values[i][1];
  }
  var d = document.getElementById('DESCRIPTION');
  return d ? [d instanceof HTMLTextAreaElement, textOf(d)] : null;
})
