// A dispatcher over its length limit, with a temporary named by number.

int arg7_free(int arg7) {
    return arg7;
}

// Every statement runs whatever the value of message, as there is no branch; the factors 0 to 57
// add up to 1653, so the result is message * 1653, and 2 gives 3306. With a 32-bit int, message
// must stay within -1299143 to 1299143, or the signed sum overflows, which is undefined.
int dispatch(int message) {
    int total = 0;
    // Adds zero for any message, so this term counts towards the function's length but not its
    // result.
    total += message * 0;
    total += message * 1;
    total += message * 2;
    total += message * 3;
    total += message * 4;
    total += message * 5;
    total += message * 6;
    total += message * 7;
    total += message * 8;
    total += message * 9;
    total += message * 10;
    total += message * 11;
    total += message * 12;
    total += message * 13;
    total += message * 14;
    total += message * 15;
    total += message * 16;
    total += message * 17;
    total += message * 18;
    total += message * 19;
    total += message * 20;
    total += message * 21;
    total += message * 22;
    total += message * 23;
    total += message * 24;
    total += message * 25;
    total += message * 26;
    total += message * 27;
    total += message * 28;
    // The total here is message * 406, the sum of the factors 0 to 28.
    total += message * 29;
    total += message * 30;
    total += message * 31;
    total += message * 32;
    total += message * 33;
    total += message * 34;
    total += message * 35;
    total += message * 36;
    total += message * 37;
    total += message * 38;
    total += message * 39;
    total += message * 40;
    total += message * 41;
    total += message * 42;
    total += message * 43;
    total += message * 44;
    total += message * 45;
    total += message * 46;
    total += message * 47;
    total += message * 48;
    total += message * 49;
    total += message * 50;
    total += message * 51;
    total += message * 52;
    total += message * 53;
    total += message * 54;
    total += message * 55;
    total += message * 56;
    // Brings the factor from 1596 to its final 1653.
    total += message * 57;
    return total;
}
