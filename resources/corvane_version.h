/* Corvane's own version: the decision trace's header names it, and the
   templates' version resource carries it. Plain definitions for windres. */
#ifndef CORVANE_VERSION_H
#define CORVANE_VERSION_H
#define CORVANE_VERSION_MAJOR 1
#define CORVANE_VERSION_MINOR 1
#define CORVANE_VERSION_PATCH 0
#define CORVANE_VERSION "1.1.0"
#endif
