// Runs before the page is first drawn: the theme of the last run (dark when
// none is known) colours the empty window, so that it never flashes light.
;(function () {
  var theme = 'dark'
  try {
    if (window.localStorage.getItem('zentacut_theme') === 'light') theme = 'light'
  } catch (err) {
    // Storage can be refused; the dark default stays.
  }
  document.documentElement.setAttribute('data-theme', theme)
})()
