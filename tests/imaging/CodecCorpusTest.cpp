// Real frames of the corpus, checked against other toolkits.
