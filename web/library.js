// The browser backend's one wait: the message loop gives the browser
// control until its next animation frame, which resumes the loop.
mergeInto(LibraryManager.library, {
  PageNextFrame: function() {
    return Asyncify.handleSleep(function(wakeUp) {
      requestAnimationFrame(function(time) { wakeUp(time); });
    });
  },
  PageNextFrame__sig: 'd',
});
