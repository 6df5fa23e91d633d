/* A drag source that speaks the XDND protocol to one window directly, with the positions it is
 * given, and waits for each answer: a file drag over a window without a pointer or a user.
 *
 *   xdnd_source <window> drop  <x> <y> <uri-list>   enter, two positions, drop, serve the list
 *   xdnd_source <window> leave <x> <y> <uri-list>   enter, two positions, leave
 *
 * x and y are root coordinates. Prints one line per answer of the target ("status 1 copy",
 * "finished 1"); exits 0 when the target answered everything, 1 otherwise. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

#define XDND_VERSION 5
#define ANSWER_SECONDS 20

static Display* display;
static Window source, target;
static Atom aware, enter, position, status, leave, drop, finished, selection, action_copy, uri_list;

static Atom atom(const char* name) { return XInternAtom(display, name, False); }

static void send_message(Atom type, long l1, long l2, long l3, long l4) {
  XEvent event;
  memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.display = display;
  event.xclient.window = target;
  event.xclient.message_type = type;
  event.xclient.format = 32;
  event.xclient.data.l[0] = (long)source;
  event.xclient.data.l[1] = l1;
  event.xclient.data.l[2] = l2;
  event.xclient.data.l[3] = l3;
  event.xclient.data.l[4] = l4;
  XSendEvent(display, target, False, NoEventMask, &event);
  XFlush(display);
}

/* Serves the selection's list to whoever asks for it. */
static void answer_selection(const XSelectionRequestEvent* request, const char* list) {
  XEvent reply;
  memset(&reply, 0, sizeof reply);
  reply.xselection.type = SelectionNotify;
  reply.xselection.requestor = request->requestor;
  reply.xselection.selection = request->selection;
  reply.xselection.target = request->target;
  reply.xselection.time = request->time;
  reply.xselection.property = None;
  if (request->target == uri_list) {
    XChangeProperty(display, request->requestor, request->property, uri_list, 8, PropModeReplace,
                    (const unsigned char*)list, (int)strlen(list));
    reply.xselection.property = request->property;
  }
  XSendEvent(display, request->requestor, False, NoEventMask, &reply);
  XFlush(display);
}

/* Waits for the client message `wanted` from the target, serving selection requests meanwhile. */
static int wait_for(Atom wanted, XEvent* got, const char* list) {
  const time_t deadline = time(NULL) + ANSWER_SECONDS;
  const int fd = ConnectionNumber(display);
  while (time(NULL) < deadline) {
    while (XPending(display) > 0) {
      XNextEvent(display, got);
      if (got->type == SelectionRequest) answer_selection(&got->xselectionrequest, list);
      if (got->type == ClientMessage && got->xclient.message_type == wanted) return 1;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    struct timeval tick = {0, 100000};
    select(fd + 1, &readable, NULL, NULL, &tick);
  }
  return 0;
}

static int position_at(int x, int y, Time when, const char* list) {
  XEvent answer;
  send_message(position, 0, ((long)x << 16) | (y & 0xFFFF), (long)when, (long)action_copy);
  if (!wait_for(status, &answer, list)) return 0;
  const Atom action = (Atom)answer.xclient.data.l[4];
  printf("status %ld %s\n", answer.xclient.data.l[1] & 1, action == action_copy ? "copy" : "other");
  fflush(stdout);
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 6 || (strcmp(argv[2], "drop") != 0 && strcmp(argv[2], "leave") != 0)) {
    fprintf(stderr, "usage: %s <window> drop|leave <x> <y> <uri-list>\n", argv[0]);
    return 2;
  }
  display = XOpenDisplay(NULL);
  if (display == NULL) return 2;
  target = (Window)strtoul(argv[1], NULL, 0);
  const int x = atoi(argv[3]), y = atoi(argv[4]);
  const char* list = argv[5];
  aware = atom("XdndAware"), enter = atom("XdndEnter"), position = atom("XdndPosition");
  status = atom("XdndStatus"), leave = atom("XdndLeave"), drop = atom("XdndDrop");
  finished = atom("XdndFinished"), selection = atom("XdndSelection"), action_copy = atom("XdndActionCopy");
  uri_list = atom("text/uri-list");
  source = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, selection, source, CurrentTime);

  send_message(enter, (long)XDND_VERSION << 24, (long)uri_list, None, None);
  if (!position_at(x, y, CurrentTime, list) || !position_at(x + 10, y + 5, CurrentTime, list)) return 1;
  if (strcmp(argv[2], "leave") == 0) {
    send_message(leave, 0, 0, 0, 0);
    XSync(display, False);
    return 0;
  }
  send_message(drop, 0, CurrentTime, 0, 0);
  XEvent answer;
  if (!wait_for(finished, &answer, list)) return 1;
  printf("finished %ld\n", answer.xclient.data.l[1] & 1);
  fflush(stdout);
  XCloseDisplay(display);
  return 0;
}
